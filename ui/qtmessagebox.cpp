#include "ui/qtmessagebox.h"

#include <QMessageBox>
#include <QString>

namespace zarnel {

void QtMessageBox::Show(Icon icon, std::string_view text, std::string_view caption) {
    const QString body = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    const QString title =
        QString::fromLocal8Bit(caption.data(), static_cast<qsizetype>(caption.size()));
    switch (icon) {
        case Icon::Warning:
            QMessageBox::warning(owner_, title, body);
            break;
        case Icon::Error:
            QMessageBox::critical(owner_, title, body);
            break;
        case Icon::Information:
            QMessageBox::information(owner_, title, body);
            break;
    }
}

}  // namespace zarnel
