#include "ui/qtmessagebox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QString>

namespace zarnel {

namespace {

// Room a title bar takes beside its text: the window's icon and its
// buttons, with some to spare for the window manager's decoration.
constexpr int kTitleBarExtra = 140;

}  // namespace

int CaptionFitWidth(const QString& caption) {
    const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    QFont bold = titleFont;
    bold.setBold(true);  // most window managers draw the caption in bold
    return QFontMetrics(bold).horizontalAdvance(caption) + kTitleBarExtra;
}

namespace {

QString FromLocal(std::string_view text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// Runs the box; returns the button it was closed with.
QMessageBox::StandardButton Run(QMessageBox::Icon icon, std::string_view text,
                                std::string_view caption, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton, QWidget* owner) {
    const QString title = FromLocal(caption);
    QMessageBox box(icon, title, FromLocal(text), buttons, owner);
    box.setDefaultButton(defaultButton);
    // Some messages give their reason in the caption only; a box narrower
    // than the caption has it cut short by the window manager.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(
            new QSpacerItem(CaptionFitWidth(title), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
    return box.standardButton(box.clickedButton());
}

}  // namespace

void QtMessageBox::Show(Icon icon, std::string_view text, std::string_view caption) {
    QMessageBox::Icon shown = QMessageBox::Information;
    switch (icon) {
        case Icon::Warning:
            shown = QMessageBox::Warning;
            break;
        case Icon::Error:
            shown = QMessageBox::Critical;
            break;
        case Icon::Question:
            shown = QMessageBox::Question;
            break;
        case Icon::Information:
            break;
    }
    Run(shown, text, caption, QMessageBox::Ok, QMessageBox::Ok, owner_);
}

bool QtMessageBox::Ask(std::string_view text, std::string_view caption) {
    // No by default: Return or Escape alone must not lose anything.
    return Run(QMessageBox::Question, text, caption, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::No, owner_) == QMessageBox::Yes;
}

}  // namespace zarnel
