#include "ui/fontcolordialog.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarnel {

namespace {

// The font with the name of its family's style of the same weight and
// slant ("Book" for DejaVu Sans Mono's upright), so the chooser shows that
// style; it would otherwise take its first guess for a family whose
// upright is not called "Normal" or "Regular", which can be the oblique.
QFont WithStyleName(QFont font) {
    const QString family = font.family();
    for (const QString& style : QFontDatabase::styles(family)) {
        // The style's slant as a font, not QFontDatabase::italic, which
        // takes an oblique for upright.
        const QFont styled = QFontDatabase::font(family, style, 12);
        if (styled.style() == font.style() && styled.weight() == font.weight()) {
            font.setStyleName(style);
            break;
        }
    }
    return font;
}

}  // namespace

FontColorDialog::FontColorDialog(const QFont& font, const QColor& color, QWidget* parent)
    : QDialog(parent), fonts_(new QFontDialog(this)), color_(color) {
    setWindowTitle("Font");
    setObjectName("fontColorDialog");
    // Embedded as a plain widget, without buttons of its own.
    fonts_->setWindowFlags(Qt::Widget);
    fonts_->setOptions(QFontDialog::MonospacedFonts | QFontDialog::NoButtons |
                       QFontDialog::DontUseNativeDialog);
    fonts_->setCurrentFont(WithStyleName(font));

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
