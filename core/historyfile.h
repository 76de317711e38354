#pragma once

#include <cstdint>
#include <string>

#include "core/jobcontrol.h"
#include "core/receivehistory.h"
#include "core/safeopen.h"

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
    // The reading was asked to stop: nothing was loaded, and no error.
    bool cancelled = false;
};

// A capture file open for loading; when file.fd is -1, error says why
// (as HistoryFileLoad::error).
struct HistoryFileOpen {
    ReadableFile file;
    std::string error;
};

// Opens path for loading, only if it is a regular file (OpenRegularFile): a
// FIFO or a device is refused without being opened, so this never blocks.
[[nodiscard]] HistoryFileOpen OpenHistoryFile(const std::string& path);

// Reads the part of an opened file that a history of into's bound keeps
// (its end) into into, a history no one else uses, as if every byte had
// been received at timeUs: in pieces of at most ReceiveHistory::kCopySlice,
// looking at control (when given) between them for a request to stop and
// telling it how far it has got. Memory: into's storage, which the kept
// part fills, and one piece.
[[nodiscard]] HistoryFileLoad ReadHistoryFile(const ReadableFile& file, ReceiveHistory& into,
                                              std::int64_t timeUs, JobControl* control = nullptr);

// Replaces the history with the bytes of the file at path, read into a
// history of its own first (ReadHistoryFile) and then adopted at once. On
// any failure the history stays as it was.
[[nodiscard]] HistoryFileLoad LoadHistoryFile(const std::string& path, ReceiveHistory& history,
                                              std::int64_t timeUs);

}  // namespace zarnel
