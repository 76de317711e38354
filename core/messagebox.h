#pragma once

#include <string_view>

namespace zarnel {

// Shows the user a message and waits until it is dismissed, or asks a
// question and waits for the answer. The program shows its messages
// through this interface so that tests can watch and answer them; the
// window's implementation uses a modal box. Called on the user-interface
// thread only.
class MessageBox {
  public:
    enum class Icon { Warning, Error, Information, Question };

    MessageBox() = default;
    MessageBox(const MessageBox&) = delete;
    MessageBox& operator=(const MessageBox&) = delete;
    virtual ~MessageBox() = default;

    virtual void Show(Icon icon, std::string_view text, std::string_view caption) = 0;
    // A question with Yes and No; true for Yes. No is the answer when the
    // box is dismissed any other way.
    [[nodiscard]] virtual bool Ask(std::string_view text, std::string_view caption) = 0;
};

}  // namespace zarnel
