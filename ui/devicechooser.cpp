#include "ui/devicechooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace zarnel {

DeviceChooser::DeviceChooser(const DeviceRoots& roots, QWidget* parent, const QString& initialPath)
    : QDialog(parent), list_(new QListWidget(this)), path_(new QLineEdit(this)) {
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

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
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

QString DeviceChooser::chosenPath() const {
    return path_->text().trimmed();
}

}  // namespace zarnel
