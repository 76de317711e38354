/*
 * Formats single CSV fields and writes exports to disk. The Append functions add to the caller's
 * string and keep what it holds. Both export functions take the same path: open and empty the
 * file, write, close. The first failure ends the export and comes back in the FileResult.
 */
#include "display/plotexport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "core/safeopen.h"

namespace zarnel {

void AppendCsvTime(std::int64_t timeUs, std::string& out) {
    std::int64_t seconds = timeUs / 1000000;
    std::int64_t micros = timeUs % 1000000;
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, seconds);
    *result.ptr++ = '.';
    char* const fraction = result.ptr;
    // Filled from the right, so leading zeros stay: 45 microseconds after second 2 gives
    // "2.000045".
    for (int digit = 5; digit >= 0; --digit) {
        fraction[digit] = static_cast<char>('0' + micros % 10);
        micros /= 10;
    }
    out.append(text, static_cast<std::size_t>(fraction + 6 - text));
}

// Without a format, to_chars writes the shortest text that reads back as the same double, with a
// dot in any locale.
void AppendCsvValue(double value, std::string& out) {
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<std::size_t>(result.ptr - text));
}

// A name with a comma, quote or line break is quoted and its quotes doubled: a"b becomes "a""b".
void AppendCsvName(std::string_view name, std::string& out) {
    if (name.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += name;
        return;
    }
    out.push_back('"');
    for (const char c : name) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

namespace {

// Opens path for writing from its start, creating it, only as a regular
// file; see WriteExportFile.
FileDescriptor OpenForExport(const std::string& path, FileResult& result) {
    // Checked before opening, so that a device or pipe is not opened at all. A failed stat is no
    // error here: the file may not exist yet, and open reports the rest.
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        result.error = S_ISDIR(named.st_mode) ? EISDIR : FileResult::kNotRegularFile;
        return FileDescriptor();
    }
    // There is no O_TRUNC: nothing is emptied until fstat has confirmed a regular file. O_NONBLOCK
    // keeps open from waiting on a pipe without a reader.
    FileDescriptor fd(::open(
        path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        result.error = errno;
        return FileDescriptor();
    }
    // The path may name something else since stat, so the descriptor itself is checked.
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) {
        result.error = errno;
        return FileDescriptor();
    }
    if (!S_ISREG(opened.st_mode)) {
        result.error = FileResult::kChangedWhileOpened;
        return FileDescriptor();
    }
    if (::ftruncate(fd.get(), 0) != 0 ||
        ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
        result.error = errno;
        return FileDescriptor();
    }
    return fd;
}

// write may take only part of the bytes, so the loop goes on with the rest.
bool WriteAll(int fd, std::string_view bytes, FileResult& result) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

FileResult WriteExportFile(const std::string& path, std::string_view bytes) {
    FileResult result;
    FileDescriptor fd = OpenForExport(path, result);
    if (!result.ok() || !WriteAll(fd.get(), bytes, result)) {
        return result;
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    result.error = fd.Close();
    return result;
}

FileResult ExportPlotCsv(const std::string& path, const PlotStore& store) {
    FileResult result;
    FileDescriptor fd = OpenForExport(path, result);
    if (!result.ok() || !WritePlotCsv(store, [&](std::string_view text) {
            return WriteAll(fd.get(), text, result);
        })) {
        return result;
    }
    result.error = fd.Close();
    return result;
}

}  // namespace zarnel
