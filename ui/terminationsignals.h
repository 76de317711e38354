#pragma once

namespace zarnel {

// Makes SIGTERM, SIGINT and SIGHUP close the windows as the user would, so
// that the program still stops its worker and saves its settings when the
// session ends or a script stops it. Call once, after the QApplication
// exists.
void CloseWindowsOnTerminationSignals();

}  // namespace zarnel
