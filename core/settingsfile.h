#pragma once

#include <string>

#include "core/monitorsettings.h"

namespace zarnel {

// The outcome of a settings file operation: the errno of the call that
// failed, taken right after it, or 0 on success.
struct [[nodiscard]] FileResult {
    int error = 0;
    bool ok() const { return error == 0; }
};

// Reads up to 132 bytes of the file at path over the record's first bytes;
// the rest of the record is left as it is. On any failure (the file cannot
// be opened or read) the record is not touched at all.
FileResult ReadSettingsFile(const std::string& path, MonitorSettings& settings);

// Writes the record's 132 bytes to path so that a failure at any point
// leaves the previous file whole: the bytes go to a new file beside it,
// which is flushed to disk and then renamed over the old one. A symbolic
// link at path is kept and the file it points to is replaced; an existing
// file's permission bits are kept.
FileResult WriteSettingsFile(const std::string& path, const MonitorSettings& settings);

}  // namespace zarnel
