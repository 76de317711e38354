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

void QtMessageBox::Show(Icon icon, std::string_view text, std::string_view caption) {
    const QString body = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    const QString title =
        QString::fromLocal8Bit(caption.data(), static_cast<qsizetype>(caption.size()));
    QMessageBox::Icon shown = QMessageBox::Information;
    switch (icon) {
        case Icon::Warning:
            shown = QMessageBox::Warning;
            break;
        case Icon::Error:
            shown = QMessageBox::Critical;
            break;
        case Icon::Information:
            break;
    }
    QMessageBox box(shown, title, body, QMessageBox::Ok, owner_);
    // Some messages give their reason in the caption only; a box narrower
    // than the caption has it cut short by the window manager.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(
            new QSpacerItem(CaptionFitWidth(title), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

}  // namespace zarnel
