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
    std::uint64_t fileBytes = 0;  // the file's size when it was opened
    std::uint64_t keptBytes = 0;  // the part of it the history kept
    std::uint64_t keptFrom = 0;   // where in the file that part starts
    // The file ended before its size while it was read (another program
    // cut it): the kept part is not its end then.
    bool shrank = false;
};

// Replaces the history with the bytes of the file at path, as if they had
// just been received at timeUs. Only a regular file is opened
// (OpenRegularFile): a FIFO or a device is refused without being opened. A
// file larger than the history's bound is read from where its kept end
// starts. On any failure the history stays as it was.
[[nodiscard]] HistoryFileLoad LoadHistoryFile(const std::string& path, ReceiveHistory& history,
                                              std::int64_t timeUs);

}  // namespace zarnel
