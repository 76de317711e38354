#include "core/historyfile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/historytexts.h"
#include "core/safeopen.h"

namespace zarnel {

namespace {

HistoryFileLoad Failed(FileResult result) {
    HistoryFileLoad load;
    load.error = std::string(texts::kCaptureNotRead) + "\n" + result.Text();
    return load;
}

}  // namespace

HistoryFileLoad LoadHistoryFile(const std::string& path, ReceiveHistory& history,
                                std::int64_t timeUs) {
    const ReadableFile file = OpenRegularFile(path);
    if (file.result.error == FileResult::kNotRegularFile || file.result.error == EISDIR) {
        HistoryFileLoad load;
        load.error = std::string(texts::kCaptureNotRegular) + "\n" + path;
        return load;
    }
    if (!file.result.ok()) {
        return Failed(file.result);
    }
    const auto size = static_cast<std::uint64_t>(file.status.st_size);
    const std::uint64_t wanted = std::min(size, history.bound());
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted));
    std::size_t got = 0;
    const std::uint64_t start = size - wanted;
    auto offset = static_cast<off_t>(start);
    while (got < bytes.size()) {
        const ssize_t n = ::pread(file.fd.get(), bytes.data() + got, bytes.size() - got, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failed({errno});
        }
        if (n == 0) {
            break;  // the file shrank while it was read
        }
        got += static_cast<std::size_t>(n);
        offset += n;
    }
    bytes.resize(got);
    HistoryFileLoad load;
    load.ok = true;
    load.fileBytes = size;
    load.shrank = got < wanted;
    load.keptBytes = history.Replace(bytes, timeUs);
    // The history keeps the end of what was read.
    load.keptFrom = start + got - load.keptBytes;
    return load;
}

}  // namespace zarnel
