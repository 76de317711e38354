#include "ui/inisettings.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/formats.h"
#include "core/safeopen.h"
#include "core/settingsfile.h"
#include "send/sendhistory.h"

namespace zarnel {

namespace {

// Keys, with the values they take. A new setting adds its key here and
// one line to Load and Save.
constexpr char kFollowNewData[] = "View/FollowNewData";
constexpr char kTextEncoding[] = "View/TextEncoding";
constexpr char kCharacterColumn[] = "View/ShowCharactersBesideUnits";
constexpr char kFloatStyle[] = "View/FloatStyle";
constexpr char kAnsiColours[] = "View/AnsiColours";
constexpr char kFixed[] = "Fixed";
constexpr char kShortest[] = "Shortest";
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

// Receive history and line framing.
constexpr char kHistoryBytes[] = "Record/HistoryBytes";
constexpr char kShowTimestamps[] = "Record/ShowTimestamps";
constexpr char kBreakAfterSilence[] = "Record/BreakAfterSilence";
constexpr char kSilenceMs[] = "Record/SilenceMs";
constexpr char kBreakAfterByte[] = "Record/BreakAfterByte";
constexpr char kBreakByte[] = "Record/BreakByte";
constexpr char kTimestampMode[] = "Record/TimestampMode";
constexpr struct {
    TimestampMode mode;
    const char* name;
} kTimestampModes[] = {{TimestampMode::Clock, "Clock"},
                       {TimestampMode::SincePrevious, "SincePrevious"},
                       {TimestampMode::SinceStart, "SinceStart"}};
constexpr char kLogKeepsEscapes[] = "Record/LogKeepsEscapes";
// A history below this holds too little to be worth having; above the
// upper end its ring could not be reserved on many machines.
constexpr std::uint64_t kMinHistoryBytes = 64 << 10;
constexpr std::uint64_t kMaxHistoryBytes = std::uint64_t{4} << 30;
constexpr std::int32_t kMaxSilenceMs = 3600 * 1000;

void LoadRecordSettings(const QSettings& file, ExtraSettings& settings) {
    bool ok = false;
    const qulonglong bytes = file.value(kHistoryBytes).toULongLong(&ok);
    if (ok) {
        settings.historyBytes =
            std::clamp<std::uint64_t>(bytes, kMinHistoryBytes, kMaxHistoryBytes);
    }
    settings.showTimestamps = file.value(kShowTimestamps, settings.showTimestamps).toBool();
    settings.breakAfterSilence =
        file.value(kBreakAfterSilence, settings.breakAfterSilence).toBool();
    const int silence = file.value(kSilenceMs).toInt(&ok);
    if (ok) {
        settings.silenceMs = std::clamp(silence, 1, kMaxSilenceMs);
    }
    settings.breakAfterByte = file.value(kBreakAfterByte, settings.breakAfterByte).toBool();
    const int breakByte = file.value(kBreakByte).toInt(&ok);
    if (ok && breakByte >= 0 && breakByte <= 0xFF) {
        settings.breakByte = breakByte;
    }
    // An unknown name is the clock, as a missing one.
    const QString mode = file.value(kTimestampMode).toString();
    settings.timestampMode = TimestampMode::Clock;
    for (const auto& known : kTimestampModes) {
        if (mode == QLatin1String(known.name)) {
            settings.timestampMode = known.mode;
        }
    }
    settings.logKeepsEscapes = file.value(kLogKeepsEscapes, settings.logKeepsEscapes).toBool();
}

const char* TimestampModeName(TimestampMode mode) {
    for (const auto& known : kTimestampModes) {
        if (known.mode == mode) {
            return known.name;
        }
    }
    return kTimestampModes[0].name;
}

std::string RecordSettingsText(const ExtraSettings& settings) {
    auto flag = [](bool on) { return on ? "true" : "false"; };
    return std::string("[Record]\n") + "HistoryBytes=" + std::to_string(settings.historyBytes) +
           "\n" + "ShowTimestamps=" + flag(settings.showTimestamps) + "\n" +
           "BreakAfterSilence=" + flag(settings.breakAfterSilence) + "\n" +
           "SilenceMs=" + std::to_string(settings.silenceMs) + "\n" +
           "BreakAfterByte=" + flag(settings.breakAfterByte) + "\n" +
           "BreakByte=" + std::to_string(settings.breakByte) + "\n" +
           "TimestampMode=" + TimestampModeName(settings.timestampMode) + "\n" +
           "LogKeepsEscapes=" + flag(settings.logKeepsEscapes) + "\n";
}

// [Plot]: the plot window's choices.
constexpr char kPlotSource[] = "Plot/Source";
constexpr char kPlotAxis[] = "Plot/Axis";
constexpr char kPlotWindowSeconds[] = "Plot/WindowSeconds";
constexpr char kPlotWindowSamples[] = "Plot/WindowSamples";
constexpr char kPlotAutoscale[] = "Plot/Autoscale";
constexpr char kPlotYMin[] = "Plot/YMin";
constexpr char kPlotYMax[] = "Plot/YMax";
constexpr char kPlotSamplesPerSeries[] = "Plot/SamplesPerSeries";
constexpr char kPlotOpen[] = "Plot/Open";
constexpr std::int32_t kMaxPlotWindowSeconds = 24 * 3600;
constexpr std::int32_t kMaxPlotWindowSamples = 100000000;
// Below this a plot shows too little; above, eight series would not fit in
// the memory of many machines.
constexpr std::uint64_t kMinPlotSamples = 1000;
constexpr std::uint64_t kMaxPlotSamples = 50000000;

void LoadPlotSettings(const QSettings& file, ExtraSettings& settings) {
    PlotSettings& plot = settings.plot;
    bool ok = false;
    const int source = file.value(kPlotSource).toInt(&ok);
    if (ok && source >= 0 && source <= 2) {
        plot.source = source;
    }
    const int axis = file.value(kPlotAxis).toInt(&ok);
    if (ok && (axis == 0 || axis == 1)) {
        plot.axis = axis;
    }
    const int seconds = file.value(kPlotWindowSeconds).toInt(&ok);
    if (ok) {
        plot.windowSeconds = std::clamp(seconds, 1, kMaxPlotWindowSeconds);
    }
    const int samples = file.value(kPlotWindowSamples).toInt(&ok);
    if (ok) {
        plot.windowSamples = std::clamp(samples, 2, kMaxPlotWindowSamples);
    }
    plot.autoscale = file.value(kPlotAutoscale, plot.autoscale).toBool();
    const double low = file.value(kPlotYMin).toDouble(&ok);
    bool highOk = false;
    const double high = file.value(kPlotYMax).toDouble(&highOk);
    if (ok && highOk && std::isfinite(low) && std::isfinite(high) && low < high) {
        plot.yMin = low;
        plot.yMax = high;
    }
    const qulonglong bound = file.value(kPlotSamplesPerSeries).toULongLong(&ok);
    if (ok) {
        plot.samplesPerSeries = std::clamp<std::uint64_t>(bound, kMinPlotSamples, kMaxPlotSamples);
    }
    plot.open = file.value(kPlotOpen, plot.open).toBool();
}

std::string PlotSettingsText(const ExtraSettings& settings) {
    const PlotSettings& plot = settings.plot;
    // QSettings reads numbers in the C form whatever the locale; so is
    // this written.
    const auto number = [](double value) {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value);
        return std::string(text, result.ptr);
    };
    return std::string("[Plot]\n") + "Source=" + std::to_string(plot.source) + "\n" +
           "Axis=" + std::to_string(plot.axis) + "\n" +
           "WindowSeconds=" + std::to_string(plot.windowSeconds) + "\n" +
           "WindowSamples=" + std::to_string(plot.windowSamples) + "\n" +
           "Autoscale=" + (plot.autoscale ? "true" : "false") + "\n" + "YMin=" + number(plot.yMin) +
           "\n" + "YMax=" + number(plot.yMax) + "\n" +
           "SamplesPerSeries=" + std::to_string(plot.samplesPerSeries) + "\n" +
           "Open=" + (plot.open ? "true" : "false") + "\n";
}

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
    std::vector<std::string> lines;
    for (const QString& line : file.value(kSendHistory).toStringList()) {
        lines.push_back(UnescapeFromIni(line));
    }
    // The history's own rules (the newest lines up to its cap, no empty
    // line, no repeat in a row) hold from the load on, not only from the
    // first line sent: a longer list would be saved back as it came.
    SendHistory history;
    history.Assign(lines);
    settings.sendHistory = history.Lines();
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

// [Highlight]: the view's highlight rules, as QSettings keeps an array:
// Rules\size, then Rules\1\Pattern and the rest for each rule from 1.
constexpr char kHighlightRules[] = "Highlight/Rules";
// Past this many entries a damaged size is not followed further.
constexpr int kMostHighlightEntries = 1000;
constexpr std::size_t kLongestHighlightPattern = 4096;

// "true", "false", "1" or "0"; anything else leaves fallback.
bool FlagOr(const QVariant& value, bool fallback) {
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == "1") {
        return true;
    }
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == "0") {
        return false;
    }
    return fallback;
}

// "#rrggbb"; anything else (empty included) leaves the colour unchanged.
std::optional<std::uint32_t> ColorOr(const QVariant& value) {
    const QString text = value.toString().trimmed();
    if (text.size() != 7 || text[0] != '#') {
        return std::nullopt;
    }
    std::uint32_t rgb = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        rgb = rgb << 4 | static_cast<std::uint32_t>(digit);
    }
    return rgb;
}

void LoadHighlightRules(const QSettings& file, ExtraSettings& settings) {
    bool ok = false;
    const int size = file.value(QString(kHighlightRules) + "/size").toInt(&ok);
    if (!ok) {
        return;
    }
    for (int i = 1; i <= std::min(size, kMostHighlightEntries) &&
                    settings.highlightRules.size() < kMaxHighlightRules;
         ++i) {
        const QString entry = QString(kHighlightRules) + "/" + QString::number(i) + "/";
        const QVariant pattern = file.value(entry + "Pattern");
        // A pattern with a comma QSettings did not see quoted comes as a list.
        const QString text = pattern.typeId() == QMetaType::QStringList
                                 ? pattern.toStringList().join(QLatin1Char(','))
                                 : pattern.toString();
        const QByteArray utf8 = text.toUtf8();
        if (utf8.isEmpty() || static_cast<std::size_t>(utf8.size()) > kLongestHighlightPattern) {
            continue;
        }
        HighlightRule rule;
        rule.pattern = utf8.toStdString();
        rule.regex = FlagOr(file.value(entry + "Regex"), rule.regex);
        rule.matchCase = FlagOr(file.value(entry + "MatchCase"), rule.matchCase);
        rule.foreground = ColorOr(file.value(entry + "Foreground"));
        rule.background = ColorOr(file.value(entry + "Background"));
        rule.wholeLine = FlagOr(file.value(entry + "WholeLine"), rule.wholeLine);
        rule.enabled = FlagOr(file.value(entry + "Enabled"), rule.enabled);
        settings.highlightRules.push_back(std::move(rule));
    }
}

// text as a quoted INI value that QSettings reads back as it is: quotes
// keep commas, semicolons, equals signs and spaces at the ends; a
// backslash escapes quotes, backslashes and control characters (and a hex
// digit after one, which would otherwise join its number); a leading @
// is doubled, as QSettings marks its own types with one.
std::string QuotedForIni(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string quoted = "\"";
    if (!text.empty() && text.front() == '@') {
        quoted += '@';
    }
    bool afterNumber = false;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool hexDigit = std::isxdigit(byte) != 0;
        if (byte < 0x20 || byte == 0x7F || (afterNumber && hexDigit)) {
            quoted += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]};
            afterNumber = true;
            continue;
        }
        afterNumber = false;
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string HighlightRulesText(const ExtraSettings& settings) {
    if (settings.highlightRules.empty()) {
        return {};
    }
    const auto flag = [](bool on) { return on ? "true" : "false"; };
    const auto color = [](const std::optional<std::uint32_t>& rgb) {
        if (!rgb) {
            return std::string();
        }
        char text[8];
        std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(*rgb & 0xFFFFFF));
        return std::string(text);
    };
    std::string text = "[Highlight]\n";
    const std::size_t count = std::min(settings.highlightRules.size(), kMaxHighlightRules);
    for (std::size_t i = 0; i < count; ++i) {
        const HighlightRule& rule = settings.highlightRules[i];
        const std::string entry = "Rules\\" + std::to_string(i + 1) + "\\";
        text += entry + "Pattern=" + QuotedForIni(rule.pattern) + "\n";
        text += entry + "Regex=" + flag(rule.regex) + "\n";
        text += entry + "MatchCase=" + flag(rule.matchCase) + "\n";
        text += entry + "Foreground=" + color(rule.foreground) + "\n";
        text += entry + "Background=" + color(rule.background) + "\n";
        text += entry + "WholeLine=" + flag(rule.wholeLine) + "\n";
        text += entry + "Enabled=" + flag(rule.enabled) + "\n";
    }
    return text + "Rules\\size=" + std::to_string(count) + "\n";
}

QString FromPath(const std::string& path) {
    return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
}

// QSettings opens a file only by its name, and the name of a file checked
// to be regular can lead to a FIFO (which would block the start) or a
// device by the time QSettings opens it. It reads a copy of the checked
// file's bytes instead: a memory file of the program's own, under the name
// /proc gives it. Empty when no such copy can be made (no /proc); the
// file's own name, just checked, is then the one read.
QString ReadableName(int checkedFd, FileDescriptor& copy) {
    copy = FileDescriptor(::memfd_create("Zarnel.ini", MFD_CLOEXEC));
    if (copy.get() < 0) {
        return {};
    }
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t n = ::read(checkedFd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                ::write(copy.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                return {};
            }
            done += w;
        }
    }
    // QSettings keeps what it read of a name and uses it again while the
    // file there has the same size and time; the next copy may get the
    // same number. A time no copy had before makes each read anew (only
    // its being unique matters, hence the relaxed count).
    static std::atomic<std::int64_t> copies{0};
    const timespec times[2] = {{0, UTIME_OMIT},
                               {copies.fetch_add(1, std::memory_order_relaxed) + 1, 0}};
    const std::string name = "/proc/self/fd/" + std::to_string(copy.get());
    struct stat made {};
    struct stat named {};
    if (::futimens(copy.get(), times) != 0 || ::fstat(copy.get(), &made) != 0 ||
        ::stat(name.c_str(), &named) != 0 || named.st_ino != made.st_ino ||
        named.st_dev != made.st_dev) {
        return {};
    }
    return QString::fromStdString(name);
}

}  // namespace

ExtraSettings IniSettingsFile::Load() {
    ExtraSettings settings;
    // What saves killed part-way left, tidied as for Zarnel.cfg.
    RemoveStaleSaveFiles(path_);
    const ReadableFile checked = OpenRegularFile(path_);
    if (!checked.result.ok()) {
        // Only a missing file may be written later; one that is there but
        // cannot be read (or is no regular file) is never replaced.
        mayReplace_ = checked.result.error == ENOENT;
        return settings;
    }
    FileDescriptor copy;
    const QString name = ReadableName(checked.fd.get(), copy);
    const QSettings file(name.isEmpty() ? FromPath(path_) : name, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        return settings;
    }
    settings.followNewData = file.value(kFollowNewData, settings.followNewData).toBool();
    const QString encoding = file.value(kTextEncoding).toString();
    if (encoding.compare(kUtf8, Qt::CaseInsensitive) == 0) {
        settings.textEncoding = TextEncoding::Utf8;
    }
    settings.charColumn = file.value(kCharacterColumn, settings.charColumn).toBool();
    settings.floatShortest =
        file.value(kFloatStyle).toString().compare(kShortest, Qt::CaseInsensitive) == 0;
    settings.ansiColours = file.value(kAnsiColours, settings.ansiColours).toBool();
    LoadLineSettings(file, settings);
    LoadRecordSettings(file, settings);
    LoadSendLine(file, settings);
    LoadPlotSettings(file, settings);
    LoadHighlightRules(file, settings);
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
        "\n" + "ShowCharactersBesideUnits=" + (settings.charColumn ? "true" : "false") + "\n" +
        "FloatStyle=" + (settings.floatShortest ? kShortest : kFixed) + "\n" +
        "AnsiColours=" + (settings.ansiColours ? "true" : "false") + "\n" +
        LineSettingsText(settings) + RecordSettingsText(settings) + SaveSendLine(settings) +
        PlotSettingsText(settings) + HighlightRulesText(settings);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return ReplaceFile(path_, std::span<const std::uint8_t>(bytes, text.size())).ok();
}

}  // namespace zarnel
