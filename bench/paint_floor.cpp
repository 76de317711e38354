// The reference the paced table of scripts/bench-peers.sh compares Zarnel's
// window against: the least a Qt Widgets window can do to show a serial
// stream. No lines kept, no formatter, no history: the last rows x columns
// bytes, a byte count, and a repaint of the rows' rectangle at most about 30
// times a second. What it costs on a machine, with its X server, is the floor
// under any Qt window that shows live data at that frame rate.
//
// Usage: paint_floor DEVICE [--rows N] [--columns N] [--hex|--text] [--font-px N]
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kFrameMs = 33;  // about 30 frames a second, as a careful monitor paces itself
constexpr int kMargin = 4;

struct Options {
    const char* device = nullptr;
    int rows = 8;
    int columns = 8;
    bool hex = true;
    int fontPx = 20;
};

class FloorWindow : public QWidget {
  public:
    FloorWindow(int fd, const Options& options)
        : fd_(fd), options_(options), notifier_(fd, QSocketNotifier::Read) {
        font_.setFamily(QStringLiteral("DejaVu Sans Mono"));
        font_.setStyleHint(QFont::Monospace);
        font_.setFixedPitch(true);
        font_.setPixelSize(options.fontPx);
        setFont(font_);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle(QStringLiteral("paint_floor"));
        resize(800, 500);
        capacity_ = static_cast<std::size_t>(options.rows) * options.columns;
        frameTimer_.setSingleShot(true);
        frameTimer_.callOnTimeout(this, [this] { RepaintRows(); });
        QObject::connect(&notifier_, &QSocketNotifier::activated, this, [this] { ReadAll(); });
        sinceRepaint_.start();
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::white);
        painter.setPen(Qt::black);
        const QFontMetrics metrics(font_);
        int baseline = kMargin + metrics.ascent();
        painter.drawText(kMargin, baseline, StatusLine());
        // The lines start at multiples of `columns` in the stream, so that a
        // line, once full, keeps its bytes, as in a monitor's view.
        const std::size_t partial = count_ % options_.columns;
        std::size_t shown = partial == 0 ? capacity_ : capacity_ - options_.columns + partial;
        shown = std::min(shown, tail_.size());
        for (std::size_t at = tail_.size() - shown; at < tail_.size(); at += options_.columns) {
            baseline += metrics.lineSpacing();
            const std::size_t end = std::min(tail_.size(), at + options_.columns);
            painter.drawText(kMargin, baseline, Row(at, end));
        }
    }

  private:
    void ReadAll() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                Keep(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            // End of file or EIO: the other side closed. Stop listening, or
            // the notifier would fire for ever; the window stays until killed.
            std::fprintf(stderr, "paint_floor: %s closed after %llu bytes (%s)\n", options_.device,
                         static_cast<unsigned long long>(count_),
                         n == 0 ? "end of file" : std::strerror(errno));
            notifier_.setEnabled(false);
            break;
        }
        RequestRepaint();
    }

    void Keep(const char* bytes, std::size_t n) {
        count_ += n;
        if (n >= capacity_) {
            tail_.assign(bytes + n - capacity_, capacity_);
            return;
        }
        tail_.append(bytes, n);
        if (tail_.size() > capacity_) {
            tail_.erase(0, tail_.size() - capacity_);
        }
    }

    void RequestRepaint() {
        const qint64 elapsed = sinceRepaint_.elapsed();
        if (elapsed >= kFrameMs) {
            RepaintRows();
        } else if (!frameTimer_.isActive()) {
            frameTimer_.start(static_cast<int>(kFrameMs - elapsed));
        }
    }

    void RepaintRows() {
        frameTimer_.stop();
        sinceRepaint_.restart();
        const QFontMetrics metrics(font_);
        const int rowChars = options_.hex ? options_.columns * 3 - 1 : options_.columns;
        // The status line only grows, so its width now covers what was drawn.
        const int width = std::max(metrics.horizontalAdvance(QString(rowChars, u'0')),
                                   metrics.horizontalAdvance(StatusLine()));
        const int height =
            metrics.ascent() + options_.rows * metrics.lineSpacing() + metrics.descent() + 1;
        update(QRect(0, 0, width + 2 * kMargin, height + 2 * kMargin));
    }

    QString StatusLine() const { return QStringLiteral("Bytes Read %1").arg(count_); }

    QString Row(std::size_t begin, std::size_t end) const {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        QString row;
        row.reserve(static_cast<qsizetype>(end - begin) * 3);
        for (std::size_t i = begin; i < end; ++i) {
            const auto byte = static_cast<unsigned char>(tail_[i]);
            if (options_.hex) {
                if (i != begin) {
                    row += u' ';
                }
                row += QLatin1Char(kDigits[byte >> 4]);
                row += QLatin1Char(kDigits[byte & 0xF]);
            } else {
                row += QChar(byte < 0x20 ? u'.' : char16_t{byte});
            }
        }
        return row;
    }

    int fd_;
    Options options_;
    QSocketNotifier notifier_;
    QTimer frameTimer_;
    QElapsedTimer sinceRepaint_;
    QFont font_;
    std::string tail_;  // the last rows x columns bytes
    std::size_t capacity_ = 0;
    unsigned long long count_ = 0;
};

// A number option from 1 to 1000; anything else ends the program with a usage error.
int Positive(const char* text, const char* option) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1000) {
        std::fprintf(stderr, "paint_floor: %s wants a number from 1 to 1000, not '%s'\n", option,
                     text);
        std::exit(2);
    }
    return static_cast<int>(value);
}

bool Parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* number = arg == "--rows"      ? &options.rows
                      : arg == "--columns" ? &options.columns
                      : arg == "--font-px" ? &options.fontPx
                                           : nullptr;
        if (number != nullptr && i + 1 < argc) {
            *number = Positive(argv[++i], arg.c_str());
        } else if (arg == "--hex" || arg == "--text") {
            options.hex = arg == "--hex";
        } else if (number == nullptr && arg[0] != '-' && options.device == nullptr) {
            options.device = argv[i];
        } else {
            return false;
        }
    }
    return options.device != nullptr;
}

// The device as a raw terminal, or -1 with the reason printed.
int OpenTerminal(const char* path) {
    // Non-blocking, so that neither a FIFO nor a modem line can hold the open.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "paint_floor: cannot open %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    const char* refusal = nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) {
        refusal = "is not a character device";
    } else if (!::isatty(fd)) {
        refusal = "is not a terminal";
    }
    if (refusal != nullptr) {
        std::fprintf(stderr, "paint_floor: %s %s (give it a pseudo-terminal's path)\n", path,
                     refusal);
        ::close(fd);
        return -1;
    }
    termios raw{};
    if (::tcgetattr(fd, &raw) == 0) {
        ::cfmakeraw(&raw);
        if (::tcsetattr(fd, TCSANOW, &raw) == 0) {
            return fd;
        }
    }
    std::fprintf(stderr, "paint_floor: cannot set %s to raw mode: %s\n", path,
                 std::strerror(errno));
    ::close(fd);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: paint_floor DEVICE [--rows N (8)] [--columns N (8)] [--hex|--text]"
                     " [--font-px N (20)]\n");
        return 2;
    }
    const int fd = OpenTerminal(options.device);
    if (fd < 0) {
        return 1;
    }
    FloorWindow window(fd, options);
    window.show();
    return application.exec();
}
