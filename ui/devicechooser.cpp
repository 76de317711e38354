#include "ui/devicechooser.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "serial/remoteaddress.h"
#include "ui/dialogtexts.h"

namespace zarnel {

namespace fs = std::filesystem;

DeviceChooser::DeviceChooser(const DeviceRoots& roots, QWidget* parent, const QString& initialPath)
    : QDialog(parent),
      list_(new QListWidget(this)),
      path_(new QLineEdit(this)),
      network_(new QPushButton(texts::kNetworkPortButton, this)) {
    setWindowTitle("Serial device");
    setObjectName("deviceChooser");
    list_->setObjectName("devices");
    path_->setObjectName("devicePath");
    path_->setPlaceholderText("/dev/pts/3, /tmp/ttyV0, ...");

    for (const SerialDevice& device : ScanSerialDevices(roots)) {
        auto* item = new QListWidgetItem(QString::fromLocal8Bit(device.description.c_str()) +
                                             "\n    " + QString::fromLocal8Bit(device.path.c_str()),
                                         list_);
        item->setData(Qt::UserRole, QString::fromLocal8Bit(device.path.c_str()));
    }
    if (list_->count() == 0) {
        auto* none = new QListWidgetItem("No serial device found", list_);
        none->setFlags(Qt::NoItemFlags);
    }
    // The field follows what the user selects, not the list's current
    // row: a list taking the focus makes its first row current unselected,
    // and that must not turn a careless Enter into a choice of whatever is
    // listed first (often the system console).
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem*> selected = list_->selectedItems();
        if (!selected.isEmpty() && selected.front()->data(Qt::UserRole).isValid()) {
            path_->setText(selected.front()->data(Qt::UserRole).toString());
        }
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    const int row = RowLeadingTo(initialPath);
    if (row >= 0) {
        list_->setCurrentRow(row);
    } else {
        // No current row either, so the focus does not make one.
        list_->setCurrentIndex(QModelIndex());
    }
    path_->setText(initialPath);

    network_->setObjectName("networkPortButton");
    askAddress_ = [](QWidget* owner, const QString& now) -> std::optional<QString> {
        QInputDialog ask(owner);
        ask.setObjectName("networkPortDialog");
        ask.setWindowTitle(texts::kNetworkPortTitle);
        ask.setLabelText(texts::kNetworkPortPrompt);
        ask.setTextValue(now);
        if (ask.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return ask.textValue();
    };
    connect(network_, &QPushButton::clicked, this, &DeviceChooser::AskNetworkPort);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->addButton(network_, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Serial devices on this machine:", this));
    layout->addWidget(list_, 1);
    layout->addWidget(new QLabel("Device path:", this));
    layout->addWidget(path_);
    layout->addWidget(buttons);
    resize(460, 320);
}

int DeviceChooser::RowLeadingTo(const QString& path) const {
    if (path.isEmpty() || LooksRemote(path.toStdString())) {
        return -1;
    }
    // The port may name the device otherwise than the list does (ttyUSB0
    // for its by-id link, or the other way round): the same file counts.
    std::error_code error;
    const fs::path wanted = fs::canonical(path.toLocal8Bit().toStdString(), error);
    int same = -1;
    for (int row = 0; row < list_->count(); ++row) {
        const QVariant listed = list_->item(row)->data(Qt::UserRole);
        if (!listed.isValid()) {
            continue;
        }
        if (listed.toString() == path) {
            return row;
        }
        std::error_code listedError;
        if (same < 0 && !error &&
            fs::canonical(listed.toString().toLocal8Bit().toStdString(), listedError) == wanted &&
            !listedError) {
            same = row;
        }
    }
    return same;
}

void DeviceChooser::AskNetworkPort() {
    // A network port already chosen is offered for editing; a device path is not.
    const QString now =
        LooksRemote(chosenPath().toStdString()) ? chosenPath() : QString("rfc2217://");
    if (const std::optional<QString> address = askAddress_(this, now)) {
        path_->setText(address->trimmed());
        accept();
    }
}

QString DeviceChooser::chosenPath() const {
    return path_->text().trimmed();
}

}  // namespace zarnel
