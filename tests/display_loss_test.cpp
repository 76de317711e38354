// The program under a real X server that goes away: Qt ends the process
// with exit(), and the settings must be saved on the way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/pseudoterminal.h"
#include "support/tempdir.h"

#ifdef ZARNEL_WITH_XLIB
#include <X11/Xlib.h>
#endif

namespace zarnel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Waits up to timeout for the child to end; its wait status, or -1.
int WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Whether a top-level window of the program is mapped on display; without
// Xlib, a fixed wait stands in for it.
bool WindowShown(const std::string& display) {
#ifdef ZARNEL_WITH_XLIB
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        return false;
    }
    bool shown = false;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count && !shown; ++i) {
            XWindowAttributes attributes{};
            char* name = nullptr;
            if (XGetWindowAttributes(x, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable && XFetchName(x, children[i], &name) != 0 &&
                name != nullptr) {
                shown = std::string(name).find("Zarnel") != std::string::npos;
            }
            if (name != nullptr) {
                XFree(name);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
    XCloseDisplay(x);
    return shown;
#else
    static_cast<void>(display);
    std::this_thread::sleep_for(500ms);
    return true;
#endif
}

// A private X server on a display number of the test's own, ready once its
// socket is there.
class XServer {
  public:
    XServer() {
        const int number = 200 + static_cast<int>(::getpid() % 500);
        const std::string name = ":" + std::to_string(number);
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (fs::exists(socket)) {
            return;  // taken: the test is skipped
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(ZARNEL_XVFB, "Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0",
                    "1024x768x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ > 0 && WaitUntil([&] { return fs::exists(socket); }, 10000ms)) {
            display_ = name;
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { Stop(); }

    const std::string& display() const { return display_; }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (WaitForExit(pid_, 5000ms) == -1) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(DisplayLoss, SettingsAreSavedWhenTheXServerGoes) {
    XServer server;
    if (server.display().empty()) {
        GTEST_SKIP() << "no X server could be started";
    }
    testing::TempDir start;
    testing::PortMap map;
    map.Map("COM1", "/nonexistent/ttyUSB0");
    // Four bytes: a save writes all 132, which tells a saved file apart.
    testing::WriteBytes(start.File("Zarnel.cfg"), {0, 0, 0, 0});
    // What a killed save leaves; the program removes it once it has read
    // its settings, which tells the test it is up.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    const std::string marker = start.File("Zarnel.cfg.new-" + std::to_string(gone) + "-0");
    testing::WriteBytes(marker, {1});

    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        if (::chdir(start.path().c_str()) != 0) {
            ::_exit(126);
        }
        ::setenv("DISPLAY", server.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::execl(ZARNEL_PROGRAM, "zarnel", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Up once it has read its settings, and in its event loop once its
    // window shows: a server stopped before then ends a start-up, which
    // is not what is tried here.
    const bool up = WaitUntil([&] { return !fs::exists(marker); }, 20000ms) &&
                    WaitUntil([&] { return WindowShown(server.display()); }, 20000ms);
    if (up) {
        std::this_thread::sleep_for(300ms);
    }
    server.Stop();
    int status = WaitForExit(program, 20000ms);
    if (status == -1) {
        ::kill(program, SIGKILL);
        ::waitpid(program, &status, 0);
        FAIL() << "the program outlived its display";
    }
    ASSERT_TRUE(up) << "the program did not start";
    EXPECT_EQ(fs::file_size(start.File("Zarnel.cfg")), 132u) << "the settings were not saved";
}

}  // namespace
}  // namespace zarnel
