#pragma once

#include <cstdint>
#include <string>

#include "core/receivehistory.h"

namespace zarnel {

// What loading a file into the history did.
struct HistoryFileLoad {
    bool ok = false;
    // Why nothing was loaded: the program's words, a line break, then the
    // system's text or the file's name.
    std::string error;
    std::uint64_t fileBytes = 0;  // the file's size when it was read
    std::uint64_t keptBytes = 0;  // the part of it the history kept (its end)
};

// Replaces the history with the bytes of the file at path, as if they had
// just been received at timeUs. Only a regular file is read, and opening
// never waits (a FIFO or a device is refused, never opened for long). A
// file larger than the history's bound is read from where its kept end
// starts. On any failure the history stays as it was.
[[nodiscard]] HistoryFileLoad LoadHistoryFile(const std::string& path, ReceiveHistory& history,
                                              std::int64_t timeUs);

}  // namespace zarnel
