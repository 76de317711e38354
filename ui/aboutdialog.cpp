/*
 * Builds the whole About box in its constructor: the icon on the left, the version above the
 * maker's line in the middle, and on the right an OK button that closes the box. The widgets are
 * children of the dialog, which deletes them with itself.
 */
#include "ui/aboutdialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "core/version.h"

namespace zarnel {

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Zarnel");
    setObjectName("aboutDialog");

    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/icons/zarnel.svg").pixmap(32, 32));
    auto* version = new QLabel(QString("Zarnel Version ") + kVersion, this);
    version->setTextFormat(Qt::PlainText);  // ampersands are shown as they are
    version->setObjectName("versionLabel");
    auto* maker = new QLabel("A serial-port monitor by the Zarnel developers", this);
    maker->setTextFormat(Qt::PlainText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Vertical, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
    layout->addWidget(version, 0, 1);
    layout->addWidget(maker, 1, 1);
    layout->addWidget(buttons, 0, 2, 2, 1, Qt::AlignTop);
    layout->setColumnStretch(1, 1);
    // The dialog is held at the layout's size hint, so it fits its texts and the user cannot
    // resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace zarnel
