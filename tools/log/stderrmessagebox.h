#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/messagebox.h"

namespace zarnel::logtool {

// The message box of a program without a window: each message is a line on
// standard error after the program's name; a question is answered No.
class StderrMessageBox final : public MessageBox {
  public:
    void Show(Icon, std::string_view text, std::string_view) override {
        const std::string line = "zarnel-log: " + std::string(text) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    bool Ask(std::string_view text, std::string_view caption) override {
        Show(Icon::Question, text, caption);
        return false;
    }
};

}  // namespace zarnel::logtool
