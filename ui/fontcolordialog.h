#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>

class QFontDialog;
class QPushButton;

namespace zarnel {

// A font chooser that offers fixed-pitch fonts only, with a text colour
// beside it: Qt's font dialog has no colour of its own.
class FontColorDialog final : public QDialog {
    Q_OBJECT

  public:
    FontColorDialog(const QFont& font, const QColor& color, QWidget* parent = nullptr);

    [[nodiscard]] QFont selectedFont() const;
    [[nodiscard]] QColor selectedColor() const { return color_; }

  private:
    void ShowColor();

    QFontDialog* fonts_;
    QPushButton* colorButton_;
    QColor color_;
};

}  // namespace zarnel
