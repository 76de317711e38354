#include <QApplication>

#include <cstdio>

#include "core/zarnelapp.h"
#include "ui/qtmessagebox.h"

// Start-up and shutdown of the settings: the monitor window itself comes
// with the view and the main frame.
int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    zarnel::QtMessageBox messageBox;
    zarnel::CZarnelApp app(messageBox);

    app.CaptureStartDirectory();
    app.LoadSettings();
    std::printf("zarnel: settings loaded from %s; the monitor window is not built yet\n",
                app.ConfigFilePath().c_str());
    app.SaveSettings();
    return 0;
}
