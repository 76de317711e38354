#include <QApplication>
#include <QIcon>

#include "ui/qtmessagebox.h"
#include "ui/terminationsignals.h"
#include "ui/zarnelapplication.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    zarnel::QtMessageBox messageBox;  // no owner: start-up and shutdown warnings
    zarnel::ZarnelApplication zarnel(messageBox);
    application.setWindowIcon(QIcon(":/icons/zarnel.svg"));
    zarnel::CloseWindowsOnTerminationSignals();
    if (!zarnel.InitInstance()) {
        return zarnel.ExitInstance();
    }
    zarnel::SaveSettingsOnUnexpectedExit(&zarnel.app());
    if (!zarnel::TerminationRequested()) {
        QApplication::exec();
    }
    zarnel::SaveSettingsOnUnexpectedExit(nullptr);
    return zarnel.ExitInstance();
}
