#include "core/historyfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/historytexts.h"

namespace zarnel {

namespace {

std::string ReadError(FileResult result) {
    return std::string(texts::kCaptureNotRead) + "\n" + result.Text();
}

}  // namespace

HistoryFileOpen OpenHistoryFile(const std::string& path) {
    HistoryFileOpen open;
    open.file = OpenRegularFile(path);
    if (open.file.result.error == FileResult::kNotRegularFile || open.file.result.error == EISDIR) {
        open.error = std::string(texts::kCaptureNotRegular) + "\n" + path;
    } else if (!open.file.result.ok()) {
        open.error = ReadError(open.file.result);
    }
    return open;
}

HistoryFileLoad ReadHistoryFile(const ReadableFile& file, ReceiveHistory& into, std::int64_t timeUs,
                                JobControl* control) {
    HistoryFileLoad load;
    const auto size = static_cast<std::uint64_t>(file.status.st_size);
    // The history's bound from the end: it keeps the end of that beside its
    // record heads (or of what there is, when the file shrank meanwhile).
    const std::uint64_t wanted = std::min(size, into.bound());
    const std::uint64_t start = size - wanted;
    std::vector<std::uint8_t> piece(
        static_cast<std::size_t>(std::min<std::uint64_t>(wanted, ReceiveHistory::kCopySlice)));
    std::uint64_t got = 0;
    bool ended = false;
    while (got < wanted && !ended) {
        if (control != nullptr && control->Cancelled()) {
            load.cancelled = true;
            return load;
        }
        // A whole piece (or the rest), so that the blocks stay whole.
        const auto length =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted - got, piece.size()));
        std::size_t filled = 0;
        while (filled < length) {
            const ssize_t n = ::pread(file.fd.get(), piece.data() + filled, length - filled,
                                      static_cast<off_t>(start + got + filled));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                load.error = ReadError({errno});
                return load;
            }
            if (n == 0) {
                ended = true;  // the file shrank while it was read
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        // Blocks of kLoadBlock, as if they had come over the line one
        // after another.
        for (std::size_t at = 0; at < filled; at += ReceiveHistory::kLoadBlock) {
            into.Record(ByteDirection::Received, piece.data() + at,
                        std::min(ReceiveHistory::kLoadBlock, filled - at), timeUs);
        }
        got += filled;
        if (control != nullptr) {
            control->SetProgress(got, wanted);
        }
    }
    load.ok = true;
    load.fileBytes = size;
    load.shrank = got < wanted;
    load.keptBytes = into.DataBytes();
    // The history keeps the end of what was read.
    load.keptFrom = start + got - load.keptBytes;
    return load;
}

HistoryFileLoad LoadHistoryFile(const std::string& path, ReceiveHistory& history,
                                std::int64_t timeUs) {
    const HistoryFileOpen open = OpenHistoryFile(path);
    if (!open.error.empty()) {
        HistoryFileLoad load;
        load.error = open.error;
        return load;
    }
    ReceiveHistory loaded(history.bound());
    HistoryFileLoad load = ReadHistoryFile(open.file, loaded, timeUs);
    if (load.ok) {
        static_cast<void>(history.Adopt(loaded));
    }
    return load;
}

}  // namespace zarnel
