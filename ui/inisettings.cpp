#include "ui/inisettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/settingsfile.h"

namespace zarnel {

namespace {

// Keys, with the values they take. A new setting adds its key here and
// one line to Load and Save.
constexpr char kFollowNewData[] = "View/FollowNewData";
constexpr char kTextEncoding[] = "View/TextEncoding";
constexpr char kLatin1[] = "Latin-1";
constexpr char kUtf8[] = "UTF-8";

QString FromPath(const std::string& path) {
    return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
}

}  // namespace

ExtraSettings IniSettingsFile::Load() {
    ExtraSettings settings;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        mayReplace_ = errno == ENOENT;
        return settings;
    }
    // Opening a FIFO or a device could block or consume someone's data.
    if (!S_ISREG(st.st_mode) || ::access(path_.c_str(), R_OK) != 0) {
        mayReplace_ = false;
        return settings;
    }
    const QSettings file(FromPath(path_), QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        return settings;
    }
    settings.followNewData = file.value(kFollowNewData, settings.followNewData).toBool();
    const QString encoding = file.value(kTextEncoding).toString();
    if (encoding.compare(kUtf8, Qt::CaseInsensitive) == 0) {
        settings.textEncoding = TextEncoding::Utf8;
    }
    return settings;
}

bool IniSettingsFile::Save(const ExtraSettings& settings) const {
    if (!mayReplace_) {
        return false;
    }
    const std::string target = ResolveLinkTarget(path_);
    struct stat existing {};
    const bool hadFile = ::stat(target.c_str(), &existing) == 0;
    if (hadFile && !S_ISREG(existing.st_mode)) {
        return false;
    }
    // A name of our own beside the target; O_EXCL never takes over a name
    // that something else uses.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    if (hadFile) {
        ::fchmod(fd, existing.st_mode & 07777);
    }
    ::close(fd);
    bool written = false;
    {
        QSettings file(FromPath(temporary), QSettings::IniFormat);
        file.setValue(kFollowNewData, settings.followNewData);
        file.setValue(kTextEncoding, settings.textEncoding == TextEncoding::Utf8 ? kUtf8 : kLatin1);
        file.sync();
        written = file.status() == QSettings::NoError;
    }
    if (written) {
        const int check = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        written = check >= 0 && ::fsync(check) == 0;
        if (check >= 0) {
            ::close(check);
        }
    }
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace zarnel
