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

// [Line]: the rate of the Baud rate list's "Other..." row.
constexpr char kOtherBaudRate[] = "Line/OtherBaudRate";

void LoadLineSettings(const QSettings& file, ExtraSettings& settings) {
    bool ok = false;
    const qulonglong rate = file.value(kOtherBaudRate).toULongLong(&ok);
    if (ok && rate >= kMinOtherBaudRate && rate <= kMaxOtherBaudRate) {
        settings.otherBaudRate = static_cast<std::uint32_t>(rate);
    }
}

std::string LineSettingsText(const ExtraSettings& settings) {
    if (settings.otherBaudRate == 0) {
        return {};
    }
    return "[Line]\nOtherBaudRate=" + std::to_string(settings.otherBaudRate.get()) + "\n";
}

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
    LoadLineSettings(file, settings);
    return settings;
}

bool IniSettingsFile::Save(const ExtraSettings& settings) const {
    if (!mayReplace_) {
        return false;
    }
    // Written in the form QSettings reads back; every value is a plain word,
    // so nothing needs escaping.
    const std::string text =
        std::string("[View]\n") + "FollowNewData=" + (settings.followNewData ? "true" : "false") +
        "\n" + "TextEncoding=" + (settings.textEncoding == TextEncoding::Utf8 ? kUtf8 : kLatin1) +
        "\n" + LineSettingsText(settings);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return ReplaceFile(path_, std::span<const std::uint8_t>(bytes, text.size())).ok();
}

}  // namespace zarnel
