#include "ui/devicechooser.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "serial/remoteaddress.h"
#include "ui/dialogtexts.h"

namespace zarnel {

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
    connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item != nullptr && item->data(Qt::UserRole).isValid()) {
            path_->setText(item->data(Qt::UserRole).toString());
        }
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    for (int row = 0; row < list_->count() && !initialPath.isEmpty(); ++row) {
        if (list_->item(row)->data(Qt::UserRole).toString() == initialPath) {
            list_->setCurrentRow(row);
        }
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
