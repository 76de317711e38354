// zarnel-cfg: writes and shows Zarnel.cfg for scripts, through the program's
// own record code, so that no script has to know the record's layout.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cfg/settingsfields.h"
#include "core/monitorsettings.h"
#include "core/settingsfile.h"
#include "core/syserror.h"

namespace {

// A script can tell a bad command line or field (2) from a file or an output that failed (1).
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: zarnel-cfg write FILE [NAME=VALUE ...]\n"
    "       zarnel-cfg show FILE\n"
    "write: makes FILE a settings file holding the defaults with the named\n"
    "       fields changed (a file already there must be a regular file; it is\n"
    "       replaced whole).\n"
    "show:  prints every field of FILE as NAME=VALUE, one a line, in a form\n"
    "       that write takes back.\n"
    "\n"
    "Names: the record's fields, e.g. columns=16 rows=40 baudIndex=6\n"
    "lfHeight=18 backColor=0xFFFFFF, and the short names port=COM1..COM8 and\n"
    "format=TEXT|HEX|BINARY|DEC|FLOAT. Numbers are decimal, or 0x and hex\n"
    "digits for a field's raw 32 bits.\n";

int Usage(const std::string& problem) {
    std::fprintf(stderr, "zarnel-cfg: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

// error is an errno-style number, either errno itself or the error of a FileResult.
int Fail(const std::string& what, int error) {
    std::fprintf(stderr, "zarnel-cfg: %s: %s\n", what.c_str(),
                 zarnel::SystemErrorText(error).c_str());
    return kExitFailure;
}

// Fields are applied from left to right to a fresh record, and FILE is touched only after the last
// one is accepted, so a bad argument leaves an existing file as it was. With a count of 0 the
// plain defaults are written.
int Write(const std::string& path, int count, char** fields) {
    zarnel::MonitorSettings settings;
    for (int i = 0; i < count; ++i) {
        const std::string_view field = fields[i];
        // The split is at the first '=': "port=COM3" gives "port" and "COM3", and any later '='
        // stays in the value.
        const auto eq = field.find('=');
        if (eq == field.npos) {
            return Usage("'" + std::string(field) + "' is not NAME=VALUE");
        }
        const std::string problem =
            zarnel::cfg::SetField(settings, field.substr(0, eq), field.substr(eq + 1));
        // SetField answers with an empty string when it took the value, otherwise with the text to
        // show.
        if (!problem.empty()) {
            return Usage(problem);
        }
    }
    // A device, a FIFO or a folder under that name is not ours to replace.
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link is refused even when it leads to a regular
    // file. When lstat fails, as for a new file, the write goes ahead and reports its own error.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "zarnel-cfg: %s exists and is not a regular file; not replaced\n",
                     path.c_str());
        return kExitFailure;
    }
    if (const zarnel::FileResult written = zarnel::WriteSettingsFile(path, settings);
        !written.ok()) {
        return Fail("cannot write " + path, written.error);
    }
    return kExitOk;
}

int Show(const std::string& path) {
    struct stat st {};
    // Unlike Write, this follows symbolic links, since showing replaces nothing.
    if (::stat(path.c_str(), &st) != 0) {
        return Fail("cannot read " + path, errno);
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "zarnel-cfg: %s is not a regular file\n", path.c_str());
        return kExitFailure;
    }
    zarnel::MonitorSettings settings;
    if (const zarnel::FileResult read = zarnel::ReadSettingsFile(path, settings); !read.ok()) {
        return Fail("cannot read " + path, read.error);
    }
    std::fputs(zarnel::cfg::ShowFields(settings).c_str(), stdout);
    // Output to a pipe or a file is buffered, so a full disk may come to light only at this flush.
    return std::fflush(stdout) == 0 ? kExitOk : Fail("cannot write the output", errno);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (command == "write" && argc >= 3) {
        // For "write a.cfg rows=40" argc is 4, so one field is passed, starting at argv[3].
        return Write(argv[2], argc - 3, argv + 3);
    }
    // Exactly one FILE: further arguments end in the usage text instead of being ignored.
    if (command == "show" && argc == 3) {
        return Show(argv[2]);
    }
    return Usage(command.empty() ? "no command" : "cannot use these arguments");
}
