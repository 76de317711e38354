#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace zarnel {

// The state of the Caps, Num and Scroll Lock keys, read from the X server's
// keyboard extension. Where the desktop has none (Wayland without X, the
// offscreen platform) nothing is known and the panes stay blank.
//
// The server is asked once and then again only after it reported that an
// indicator changed, so a window that reads the state several times a
// second does not make a round trip to the server each time.
class LockKeys {
  public:
    struct State {
        bool caps = false;
        bool num = false;
        bool scroll = false;
    };

    // Window thread; the application must outlive it.
    LockKeys();
    ~LockKeys();
    LockKeys(const LockKeys&) = delete;
    LockKeys& operator=(const LockKeys&) = delete;

    // Nothing when the desktop cannot say.
    [[nodiscard]] std::optional<State> Read() const;
    // Whether the state can change without the server saying so: then a
    // window that shows it must read it every so often.
    [[nodiscard]] bool NeedsPolling() const { return display_ != nullptr && !watch_; }
    // Called on the window thread, from inside Qt's event handling, when
    // the server reports that an indicator changed; it should only queue
    // the reading.
    void SetChangeHandler(std::function<void()> handler);

  private:
    class Watch;

    void* display_ = nullptr;  // the X11 connection Qt opened; not ours
    int capsIndex_ = -1;
    int numIndex_ = -1;
    int scrollIndex_ = -1;
    // Present while the server reports indicator changes; then the state
    // read last holds until it reports one.
    std::unique_ptr<Watch> watch_;
};

}  // namespace zarnel
