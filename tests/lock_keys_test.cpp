// The lock-key panes' source under a private X server: the state read at
// start, and every change that another client makes afterwards. The state
// is kept from the server's indicator events, so a missed or misread event
// would leave a pane showing the old state for good.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "ui/lockkeys.h"

// Xlib's macros clash with Qt's names; it comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace zarnel {
namespace {

// Xvfb on a display number it picks itself (-displayfd), stopped at the end.
class XServer {
  public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl(ZARNEL_XVFB, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen",
                    "0", "640x480x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buffer[32] = {};
        std::size_t used = 0;
        while (pid_ > 0 && used + 1 < sizeof buffer) {
            const ssize_t n = ::read(fds[0], buffer + used, sizeof buffer - 1 - used);
            if (n <= 0) {
                break;
            }
            used += static_cast<std::size_t>(n);
            if (buffer[used - 1] == '\n') {
                display_ = ":" + std::string(buffer, used - 1);
                break;
            }
        }
        ::close(fds[0]);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

struct LockCase {
    const char* name;
    unsigned int modifier;  // the modifier whose lock lights the indicator
    bool LockKeys::State::*shown;
};

TEST(LockKeys, FollowTheIndicatorsAnotherClientChanges) {
    XServer server;
    if (server.display().empty()) {
        GTEST_SKIP() << "Xvfb did not start";
    }
    ::setenv("DISPLAY", server.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "lock_keys_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    Display* other = XOpenDisplay(server.display().c_str());
    ASSERT_NE(other, nullptr);
    const std::unique_ptr<Display, int (*)(Display*)> closeOther(other, XCloseDisplay);

    LockKeys keys;
    EXPECT_FALSE(keys.NeedsPolling()) << "the server reports changes";
    int reported = 0;
    keys.SetChangeHandler([&] { ++reported; });
    const auto first = keys.Read();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->caps);
    EXPECT_FALSE(first->num);

    // Reported, and then read as it is.
    const auto shows = [&](bool LockKeys::State::*field, bool on) {
        const int before = reported;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (const auto state = keys.Read();
                reported > before && state && (*state).*field == on) {
                return true;
            }
        }
        return false;
    };
    for (const LockCase& c : {LockCase{"Caps Lock", LockMask, &LockKeys::State::caps},
                              LockCase{"Num Lock", Mod2Mask, &LockKeys::State::num}}) {
        for (const bool on : {true, false, true, false}) {
            XkbLockModifiers(other, XkbUseCoreKbd, c.modifier, on ? c.modifier : 0);
            XSync(other, False);
            EXPECT_TRUE(shows(c.shown, on)) << c.name << (on ? " on" : " off");
        }
    }
}

}  // namespace
}  // namespace zarnel
