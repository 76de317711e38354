#pragma once

#include <string_view>

namespace zarnel {

// Shows the user a message and waits until it is dismissed. The program
// shows its messages through this interface so that tests can watch them;
// the window's implementation uses a modal box. Called on the
// user-interface thread only.
class MessageBox {
  public:
    enum class Icon { Warning, Error, Information };

    MessageBox() = default;
    MessageBox(const MessageBox&) = delete;
    MessageBox& operator=(const MessageBox&) = delete;
    virtual ~MessageBox() = default;

    virtual void Show(Icon icon, std::string_view text, std::string_view caption) = 0;
};

}  // namespace zarnel
