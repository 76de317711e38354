#pragma once

namespace zarnel {

class CZarnelApp;

// Makes SIGTERM, SIGINT and SIGHUP end the program as closing the main
// window does, whatever dialogs are open (modal ones included): every
// dialog is dismissed, the event loops return, and the program then stops
// its worker and saves its settings as on any exit. SIGPIPE is ignored, so
// a write to a closed pipe or socket is an error the caller sees rather
// than an end without a save. Call once, after the QApplication exists.
void CloseWindowsOnTerminationSignals();

// Whether a termination signal has arrived; main() asks it before entering
// the event loop, as a signal during a start-up message ends only that
// message's loop.
[[nodiscard]] bool TerminationRequested();

// While app is set, an exit() that does not come through main()'s return
// saves app's settings (quietly) first: Qt's display connection calls
// exit() when the X server goes away. main() clears it (nullptr) before
// its own shutdown, which saves as always. User-interface thread only.
void SaveSettingsOnUnexpectedExit(CZarnelApp* app);

}  // namespace zarnel
