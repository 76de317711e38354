#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messagebox.h"

namespace zarnel::testing {

// Remembers every message instead of showing it.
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

    std::vector<Message> messages;
    std::function<void()> onShow;  // runs as a message is shown
};

}  // namespace zarnel::testing
