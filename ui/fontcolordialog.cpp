#include "ui/fontcolordialog.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarnel {

FontColorDialog::FontColorDialog(const QFont& font, const QColor& color, QWidget* parent)
    : QDialog(parent), fonts_(new QFontDialog(this)), color_(color) {
    setWindowTitle("Font");
    setObjectName("fontColorDialog");
    // Embedded as a plain widget, without buttons of its own.
    fonts_->setWindowFlags(Qt::Widget);
    fonts_->setOptions(QFontDialog::MonospacedFonts | QFontDialog::NoButtons |
                       QFontDialog::DontUseNativeDialog);
    fonts_->setCurrentFont(font);

    colorButton_ = new QPushButton("Text colour...", this);
    colorButton_->setObjectName("textColor");
    colorButton_->setAutoDefault(false);
    connect(colorButton_, &QPushButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(color_, this, "Text colour");
        if (chosen.isValid()) {
            color_ = chosen;
            ShowColor();
        }
    });
    ShowColor();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(colorButton_);
    bottom->addStretch();
    bottom->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fonts_, 1);
    layout->addLayout(bottom);
}

QFont FontColorDialog::selectedFont() const {
    return fonts_->currentFont();
}

void FontColorDialog::ShowColor() {
    QPixmap swatch(16, 16);
    swatch.fill(color_);
    colorButton_->setIcon(QIcon(swatch));
}

}  // namespace zarnel
