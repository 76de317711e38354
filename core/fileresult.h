#pragma once

#include <string>

#include "core/syserror.h"

namespace zarnel {

// The outcome of a file operation: the errno of the call that failed,
// taken right after it, or 0 on success. Two cases no errno value names
// have codes of their own below zero.
struct [[nodiscard]] FileResult {
    // The file is there but is not a regular file (a FIFO, a device, a
    // socket).
    static constexpr int kNotRegularFile = -1;
    // What was opened is not the regular file that was looked at: the name
    // was pointed elsewhere in between.
    static constexpr int kChangedWhileOpened = -2;

    int error = 0;
    [[nodiscard]] bool ok() const { return error == 0; }
    // The system's text for the error, or the program's for its own codes.
    [[nodiscard]] std::string Text() const {
        switch (error) {
            case kNotRegularFile:
                return "not a regular file";
            case kChangedWhileOpened:
                return "it was replaced while it was being opened";
            default:
                return SystemErrorText(error);
        }
    }
};

}  // namespace zarnel
