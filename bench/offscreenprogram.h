#pragma once

#include <QApplication>
#include <QtGlobal>
#include <string>

#include "bench/benchsupport.h"
#include "ui/zarnelapplication.h"

namespace zarnel::bench {

// The whole program on Qt's offscreen platform, in a configuration home
// (COM1 in a port map of its own) and a start directory of its own, with
// its messages dropped. The window opens at zarnel.InitInstance(). The
// members are made in the order the environment needs them.
struct OffscreenProgram {
    OffscreenProgram(int& argc, char** argv)
        : offscreen(qputenv("QT_QPA_PLATFORM", "offscreen")),
          application(argc, argv),
          start(EnterStartDirectory(home)),
          zarnel(messages) {}

    bool offscreen;   // the platform, chosen before the application object reads it
    ConfigHome home;  // XDG_CONFIG_HOME, set before any thread reads it
    QApplication application;
    SilentMessageBox messages;
    std::string start;  // the start directory, entered
    ZarnelApplication zarnel;
};

}  // namespace zarnel::bench
