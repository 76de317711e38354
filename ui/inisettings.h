#pragma once

#include <string>

#include "core/extrasettings.h"

namespace zarnel {

// Zarnel.ini: the settings that the configuration record has no room for,
// as QSettings keeps them in INI form. Loading never fails: a missing,
// unreadable or damaged file, or one that is not a regular file (which is
// never opened), gives the defaults without a word. Loading also removes
// what saves killed part-way left, as RemoveStaleSaveFiles does for
// Zarnel.cfg. Saving replaces the file as a whole (a new
// file beside it, renamed over it), never replaces anything that is not a
// regular file, and never a file that could not be read at start-up.
class IniSettingsFile {
  public:
    explicit IniSettingsFile(std::string path) : path_(std::move(path)) {}

    [[nodiscard]] ExtraSettings Load();
    // False when the file was left as it was.
    [[nodiscard]] bool Save(const ExtraSettings& settings) const;

    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
    // Cleared when a file is there that Load could not read.
    bool mayReplace_ = true;
};

}  // namespace zarnel
