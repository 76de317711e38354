#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messagebox.h"

namespace zarnel::testing {

// Remembers every message instead of showing it; a question is remembered
// among them (icon Question) and answered with `answer`.
class RecordingMessageBox final : public MessageBox {
  public:
    struct Message {
        Icon icon;
        std::string text;
        std::string caption;
    };

    void Show(Icon icon, std::string_view text, std::string_view caption) override {
        if (onShow) {
            onShow();
        }
        messages.push_back({icon, std::string(text), std::string(caption)});
    }
    bool Ask(std::string_view text, std::string_view caption) override {
        Show(Icon::Question, text, caption);
        return answer;
    }

    std::vector<Message> messages;
    std::function<void()> onShow;  // runs as a message is shown
    bool answer = false;           // Yes when set
};

}  // namespace zarnel::testing
