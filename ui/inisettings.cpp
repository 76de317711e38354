#include "ui/inisettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "core/formats.h"
#include "core/settingsfile.h"

namespace zarnel {

namespace {

// Keys, with the values they take. A new setting adds its key here and
// one line to Load and Save.
constexpr char kFollowNewData[] = "View/FollowNewData";
constexpr char kTextEncoding[] = "View/TextEncoding";
constexpr char kLatin1[] = "Latin-1";
constexpr char kUtf8[] = "UTF-8";

// The send line's keys. Every value is a plain word; a line sent is
// written with every byte outside a safe set as %XX, and the lines are
// one comma-separated list.
constexpr char kSendLineVisible[] = "SendLine/Visible";
constexpr char kSendLineFormat[] = "SendLine/Format";
constexpr char kSendLineEnding[] = "SendLine/LineEnding";
constexpr char kEchoSentData[] = "SendLine/EchoSentData";
constexpr char kSendHistory[] = "SendLine/History";

bool SafeInIni(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~+/:=?!*()<>[]{}^|$&'").find(static_cast<char>(c)) !=
               std::string_view::npos;
}

std::string EscapeForIni(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (SafeInIni(byte)) {
            escaped.push_back(c);
        } else {
            escaped += {'%', kDigits[byte >> 4], kDigits[byte & 0xF]};
        }
    }
    return escaped;
}

std::string UnescapeFromIni(const QString& value) {
    const QByteArray bytes = QByteArray::fromPercentEncoding(value.toLatin1());
    return bytes.toStdString();
}

void LoadSendLine(const QSettings& file, ExtraSettings& settings) {
    settings.sendLineVisible = file.value(kSendLineVisible, settings.sendLineVisible).toBool();
    settings.echoSentData = file.value(kEchoSentData, settings.echoSentData).toBool();
    const QString format = file.value(kSendLineFormat).toString();
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        const std::string_view name = kFormats[i].sendName;
        if (format.compare(QLatin1StringView(name.data(), static_cast<qsizetype>(name.size())),
                           Qt::CaseInsensitive) == 0) {
            settings.sendLineFormat = static_cast<std::int32_t>(i);
        }
    }
    const QString ending = file.value(kSendLineEnding).toString();
    for (std::size_t i = 0; i < kLineEndings.size(); ++i) {
        const std::string_view name = kLineEndings[i].storedName;
        if (ending.compare(QLatin1StringView(name.data(), static_cast<qsizetype>(name.size())),
                           Qt::CaseInsensitive) == 0) {
            settings.sendLineEnding = static_cast<LineEnding>(i);
        }
    }
    for (const QString& line : file.value(kSendHistory).toStringList()) {
        settings.sendHistory.push_back(UnescapeFromIni(line));
    }
}

std::string SaveSendLine(const ExtraSettings& settings) {
    std::string text = std::string("[SendLine]\n") +
                       "Visible=" + (settings.sendLineVisible ? "true" : "false") + "\n";
    if (const FormatInfo* format = FindFormat(settings.sendLineFormat)) {
        text += "Format=" + std::string(format->sendName) + "\n";
    }
    text += "LineEnding=" + std::string(LineEndingRow(settings.sendLineEnding).storedName) + "\n";
    text += std::string("EchoSentData=") + (settings.echoSentData ? "true" : "false") + "\n";
    std::string history;
    for (const std::string& line : settings.sendHistory) {
        if (!line.empty()) {
            history += (history.empty() ? "" : ",") + EscapeForIni(line);
        }
    }
    if (!history.empty()) {
        text += "History=" + history + "\n";
    }
    return text;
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
    LoadSendLine(file, settings);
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
        "\n" + SaveSendLine(settings);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return ReplaceFile(path_, std::span<const std::uint8_t>(bytes, text.size())).ok();
}

}  // namespace zarnel
