#pragma once

#include <optional>

namespace zarnel {

// The state of the Caps, Num and Scroll Lock keys, read from the X server's
// keyboard extension. Where the desktop has none (Wayland without X, the
// offscreen platform) nothing is known and the panes stay blank.
class LockKeys {
  public:
    struct State {
        bool caps = false;
        bool num = false;
        bool scroll = false;
    };

    LockKeys();

    // Nothing when the desktop cannot say.
    [[nodiscard]] std::optional<State> Read() const;

  private:
    void* display_ = nullptr;  // the X11 connection Qt opened; not ours
    int capsIndex_ = -1;
    int numIndex_ = -1;
    int scrollIndex_ = -1;
};

}  // namespace zarnel
