#include "ui/terminationsignals.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "core/zarnelapp.h"

namespace zarnel {

namespace {

int signalPipe[2] = {-1, -1};
bool terminationRequested = false;  // user-interface thread only
// Taken (exchanged for null) by whichever comes first: the exit handler or
// the normal shutdown, so the two never both use it.
std::atomic<CZarnelApp*> saveAtExit{nullptr};

void SaveAtExit() {
    // The settings are atomic words, so the port worker, still running
    // here, may read them while they are written out.
    if (CZarnelApp* app = saveAtExit.exchange(nullptr, std::memory_order_acq_rel)) {
        [[maybe_unused]] const bool saved = app->SaveSettingsQuietly();
    }
}

// A signal handler may do almost nothing: it only wakes the event loop. It
// may interrupt any call that sets errno, so errno is given back as found.
void OnSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void EndProgram() {
    terminationRequested = true;
    // Dismiss the modal dialogs from the innermost outwards, as their
    // Cancel would; a widget that will not go is hidden, so the loop ends.
    for (int guard = 0; guard < 64; ++guard) {
        QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            break;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal.data())) {
            dialog->reject();
        }
        if (modal != nullptr && modal->isVisible()) {
            modal->hide();
        }
    }
    // Ends every running event loop (the dialogs' nested ones as well) and
    // keeps any new one from starting until the main loop has returned,
    // after which the program closes as after the main window's close.
    QCoreApplication::exit(0);
}

}  // namespace

void CloseWindowsOnTerminationSignals() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    ::signal(SIGPIPE, SIG_IGN);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        return;  // the signals keep their default action
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char buffer[16];
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        EndProgram();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

bool TerminationRequested() {
    return terminationRequested;
}

void SaveSettingsOnUnexpectedExit(CZarnelApp* app) {
    static const bool registered = std::atexit(SaveAtExit) == 0;
    if (registered) {
        saveAtExit.store(app, std::memory_order_release);
    }
}

}  // namespace zarnel
