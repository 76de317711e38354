#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/fileresult.h"
#include "core/monitorsettings.h"

namespace zarnel {

// Where a new file replacing path must go: the end of a symbolic link (or
// chain of links) at path, whether or not that end exists yet, so that a
// link the user set up (to keep the file elsewhere) stays a link; path
// itself otherwise. A save into a folder that does not exist then fails
// with the system's reason, and the link is left as it was.
std::string ResolveLinkTarget(const std::string& path);

// Reads up to 132 bytes of the file at path over the record's first bytes;
// the rest of the record is left as it is. Only a regular file (or a link
// to one) is opened (OpenRegularFile): a FIFO or a device at path fails at
// once, without being opened. On any failure the record is not touched at
// all; a missing file gives ENOENT.
FileResult ReadSettingsFile(const std::string& path, MonitorSettings& settings);

// Writes the record's 132 bytes to path so that a failure at any point
// leaves the previous file whole: the bytes go to a new file beside it,
// which is flushed to disk and then renamed over the old one. A symbolic
// link at path is kept and the file it points to is replaced; an existing
// file's permission bits are kept. Anything but a regular file at path or
// at the link's end (a device, a FIFO, a socket, a directory) is refused
// and left untouched.
FileResult WriteSettingsFile(const std::string& path, const MonitorSettings& settings);

// Replaces the file at path with bytes in the same way: a new file beside
// it, flushed and renamed over it; a link is kept, the permission bits are
// kept, and anything but a regular file is refused and left untouched.
FileResult ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// Removes the temporary files that saves to path left behind when their
// process was killed mid-save ("<file>.new-<pid>-<n>" beside the file or
// the file a link at path leads to) and whose process is gone. Files of a
// process still running, and anything that is not a regular file, stay.
void RemoveStaleSaveFiles(const std::string& path);

}  // namespace zarnel
