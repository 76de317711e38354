#pragma once

#include <QStatusBar>
#include <QString>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <vector>

#include "display/zarnelview.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/tempdir.h"
#include "support/testfont.h"
#include "ui/mainframe.h"
#include "ui/zarnelapplication.h"

namespace zarnel::testing {

// The program in a start directory of its own, with COM1 in a port map of
// its own leading to a pseudo-terminal (or to nothing yet), and the files it
// asks the desktop to open recorded instead. The port's driver is the
// system's unless the test gives one (which must outlive the session).
class AppSession {
  public:
    explicit AppSession(bool portPresent = true, PortDriver& driver = PortDriver::System()) {
        // Through a device link of the fixture's own (PortMap::Plug), so a
        // test can unplug the device and plug it in again as the same one.
        map.Plug("COM1", portPresent ? pty.slavePath() : std::string());
        std::filesystem::current_path(start.path());
        shell = std::make_unique<ZarnelApplication>(
            messages,
            [this](const QString& path) {
                opened.push_back(path);
                return true;
            },
            driver);
    }
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    bool Start() { return shell->InitInstance(); }
    // Starts, then shows the window 800 x 500 in TEXT with 1-byte units,
    // columns and rows, drawn in the test font (support/testfont.h).
    void StartShownText(std::int32_t columns, std::int32_t rows) {
        if (!Start()) {
            throw std::runtime_error("start-up failed");
        }
        MonitorSettings& settings = app().settings;
        settings.formatIndex = 0;
        settings.unitLengthIndex = 0;
        settings.columns = columns;
        settings.rows = rows;
        testing::UseTestFont(settings.font);
        frame().resize(800, 500);
        frame().show();
        if (!QTest::qWaitForWindowExposed(&frame())) {
            throw std::runtime_error("the window was not shown");
        }
    }
    // For fixtures that need a running program: a failure here is the
    // fixture's, not the test's.
    void StartWithPortOpen() {
        if (!Start()) {
            throw std::runtime_error("start-up failed");
        }
        if (!QTest::qWaitFor([this] { return app().portOpen.load(); }, 5000)) {
            throw std::runtime_error("the port did not open");
        }
    }

    CZarnelApp& app() { return shell->app(); }
    CMainFrame& frame() { return *shell->mainFrame(); }
    CZarnelView& view() { return *frame().view(); }
    QString StatusMessage() { return frame().statusBar()->currentMessage(); }

    TempDir start;
    PortMap map;
    PseudoTerminal pty;
    RecordingMessageBox messages;
    std::vector<QString> opened;
    CurrentDirectoryGuard previousDirectory;  // put back after the program has gone
    std::unique_ptr<ZarnelApplication> shell;
};

}  // namespace zarnel::testing
