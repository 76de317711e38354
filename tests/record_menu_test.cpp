// The Record menu in the running program: the history fills from the
// port (both ways), Show Again and Open Capture replace the lines without
// touching the counters, off the window thread and with a Cancel, and the
// framing options ask for their values.
#include <sys/stat.h>

#include <QAction>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "core/historytexts.h"
#include "core/receivehistory.h"
#include "core/syserror.h"
#include "display/historyjobs.h"
#include "display/zarnelview.h"
#include "support/appsession.h"
#include "support/hangwatch.h"
#include "support/historycopy.h"
#include "ui/recordmenu.h"

using namespace zarnel;
using Session = testing::AppSession;
using Bytes = std::vector<std::uint8_t>;

namespace {

QStringList Lines(Session& s) {
    auto lock = s.view().formatter().LockLines();
    QStringList lines;
    const LineBuffer& buffer = s.view().formatter().Lines();
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        lines << QString::fromLatin1(buffer[i].data(), static_cast<qsizetype>(buffer[i].size()));
    }
    return lines;
}

QAction* Item(Session& s, const char* name) {
    return s.frame().findChild<QAction*>(name);
}

// Every block of the history, joined, with the directions it held.
Bytes Kept(Session& s, ByteDirection direction) {
    Bytes joined;
    zarnel::testing::CopyOf(*s.shell->history()).ForEach([&](const HistoryBlock& b) {
        if (b.direction == direction) {
            joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
        }
    });
    return joined;
}

// Open Capture and Show Again end on the window thread, after their job.
bool JobEnded(Session& s) {
    return QTest::qWaitFor([&] { return !s.shell->recordMenu()->Busy(); }, 120000);
}

// A capture file of size bytes: lines of 61 counting bytes, each ended by
// an LF, written in pieces.
void WriteLines(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> piece(1 << 20);
    for (std::size_t done = 0; done < size;) {
        const std::size_t n = std::min(piece.size(), size - done);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t at = done + i;
            piece[i] = at % 62 == 61 ? '\n' : static_cast<char>('0' + at % 62 % 43);
        }
        out.write(piece.data(), static_cast<std::streamsize>(n));
        done += n;
    }
}

}  // namespace

class RecordMenuTest : public QObject {
    Q_OBJECT

  private slots:
    void recordMenuSitsBeforeHelpWithItsItemsOff() {
        Session s(false);
        QVERIFY(s.Start());
        const QList<QAction*> menus = s.frame().menuBar()->actions();
        QCOMPARE(menus[menus.size() - 2]->text(), QString("&Record"));
        QCOMPARE(menus.back()->text(), QString("&Help"));
        QStringList texts;
        QString mnemonics;  // each item's, unique in the menu
        for (QAction* action : menus[menus.size() - 2]->menu()->actions()) {
            QVERIFY(!action->isChecked());
            if (action->isSeparator()) {
                texts << "-";
                continue;
            }
            const QString text = action->text();
            const qsizetype amp = text.indexOf('&');
            QVERIFY2(amp >= 0 && amp + 1 < text.size() && text[amp + 1] != '&' &&
                         text.indexOf('&', amp + 1) < 0,
                     qPrintable(text + ": one mnemonic"));
            const QChar key = text[amp + 1].toLower();
            QVERIFY2(!mnemonics.contains(key), qPrintable(text + ": its mnemonic is taken"));
            mnemonics += key;
            texts << QString(text).remove('&');
        }
        QCOMPARE(texts, QStringList({"Start Capture...", "Stop Capture", "-", "Open Capture...",
                                     "Show Again in Current Format", "Clear History", "-",
                                     "Show Timestamps", "Break Line After Silence",
                                     "Break Line After Byte", "Timestamp Style"}));
        QCOMPARE(s.shell->history()->bound(), ReceiveHistory::kDefaultBound);
    }

    void historyKeepsBothWaysAndShowAgainRendersItInTheNewFormat() {
        Session s;
        s.StartWithPortOpen();
        s.app().settings.columns = 0;  // TEXT, lines end at CR
        s.pty.Send({'A', 'B', 13, 'C', 'D', 'E'});
        // The worker counts a block before the lines get it: wait for both.
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 6; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return Lines(s) == QStringList({"AB", "CDE"}); }, 5000));

        // A send pass: its written bytes become one sent block.
        static const std::uint8_t out[] = {'x', 'y', 'z'};
        s.app().sendQueue.Submit(SendJob::Copy(out, sizeof out));
        s.shell->link().Wake();
        QVERIFY(s.app().sendQueue.WaitIdle(5000));
        QCOMPARE(s.pty.Receive(3, std::chrono::milliseconds(5000)), Bytes({'x', 'y', 'z'}));
        QCOMPARE(Kept(s, ByteDirection::Sent), Bytes({'x', 'y', 'z'}));
        QCOMPARE(Kept(s, ByteDirection::Received), Bytes({'A', 'B', 13, 'C', 'D', 'E'}));

        s.app().settings.formatIndex = 1;  // HEX, 4 units a line
        s.app().settings.columns = 4;
        Item(s, "showAgain")->trigger();
        QVERIFY(JobEnded(s));
        QCOMPARE(Lines(s), QStringList({" 41 42 0D 43", " 44 45"}));
        QCOMPARE(s.app().bytesRead.load(), 6u);
        QCOMPARE(s.app().bytesWritten.load(), 3u);

        // Clear empties the view and the counters but keeps the history.
        s.frame().Action(147)->trigger();
        QVERIFY(Lines(s).isEmpty());
        Item(s, "showAgain")->trigger();
        QVERIFY(JobEnded(s));
        QCOMPARE(Lines(s), QStringList({" 41 42 0D 43", " 44 45"}));
        // Clear History asks first: No keeps every byte.
        s.shell->SetDialogMessageBox(&s.messages);
        s.messages.messages.clear();
        s.messages.answer = false;
        Item(s, "clearHistory")->trigger();
        QCOMPARE(s.messages.messages.size(), std::size_t{1});
        QCOMPARE(s.messages.messages[0].icon, MessageBox::Icon::Question);
        QCOMPARE(s.messages.messages[0].text,
                 std::string("Clear the receive history? The kept bytes cannot be shown again."));
        QCOMPARE(s.messages.messages[0].caption, std::string("Clear History"));
        QCOMPARE(Kept(s, ByteDirection::Received), Bytes({'A', 'B', 13, 'C', 'D', 'E'}));
        s.messages.answer = true;
        Item(s, "clearHistory")->trigger();
        QCOMPARE(s.messages.messages.size(), std::size_t{2});
        QVERIFY(Kept(s, ByteDirection::Received).empty());
    }

    void openCaptureShowsTheFileAndSaysWhatWasKept() {
        Session s(false);
        {
            // A small bound, so that a file can be larger than it.
            std::ofstream ini(s.start.File("Zarnel.ini"));
            ini << "[Record]\nHistoryBytes=65536\n";
        }
        s.app().settings.formatIndex = 1;
        s.app().settings.columns = 16;
        QVERIFY(s.Start());
        QCOMPARE(s.shell->history()->bound(), 65536u);
        RecordMenu& menu = *s.shell->recordMenu();
        s.messages.messages.clear();  // the start-up's
        s.shell->SetDialogMessageBox(&s.messages);

        testing::WriteBytes(s.start.File("small.bin"), {0x00, 0x7F, 0xFF});
        QVERIFY(menu.OpenCaptureFile(QString::fromStdString(s.start.File("small.bin"))));
        QVERIFY(JobEnded(s));
        QCOMPARE(Lines(s), QStringList({" 00 7F FF"}));
        // Following pauses on the opened file.
        QVERIFY(!s.view().Following());
        QCOMPARE(s.app().bytesRead.load(), 0u);
        QVERIFY(!s.view().StatusLineText().contains("kept"));

        Bytes big(100000);
        for (std::size_t i = 0; i < big.size(); ++i) {
            big[i] = static_cast<std::uint8_t>(i);
        }
        testing::WriteBytes(s.start.File("big.bin"), big);
        QVERIFY(menu.OpenCaptureFile(QString::fromStdString(s.start.File("big.bin"))));
        QVERIFY(JobEnded(s));
        const Bytes kept = Kept(s, ByteDirection::Received);
        QVERIFY(kept.size() > 60000 && kept.size() < 65536);
        QVERIFY(std::equal(kept.begin(), kept.end(), big.end() - static_cast<long>(kept.size())));
        QVERIFY2(s.view().StatusLineText().contains("big.bin: only its last"),
                 qPrintable(s.view().StatusLineText()));
        QCOMPARE(Lines(s).size(), 8);
        // The kept part starts a line, as if it had just been received.
        QVERIFY(Lines(s).back().endsWith(" 9D 9E 9F"));
        const auto lastUnits =
            static_cast<qsizetype>(kept.size() % 16 == 0 ? 16 : kept.size() % 16);
        QCOMPARE(Lines(s).back().size(), 3 * lastUnits);

        testing::WriteBytes(s.start.File("empty.bin"), {});
        QVERIFY(menu.OpenCaptureFile(QString::fromStdString(s.start.File("empty.bin"))));
        QVERIFY(JobEnded(s));
        QVERIFY(Lines(s).isEmpty());
        QVERIFY(s.messages.messages.empty());

        QVERIFY(!menu.OpenCaptureFile(QString::fromStdString(s.start.File("none.bin"))));
        QVERIFY(Lines(s).isEmpty());
        QCOMPARE(s.messages.messages.size(), std::size_t{1});
        QVERIFY2(s.messages.messages[0].text.find(SystemErrorText(ENOENT)) != std::string::npos,
                 s.messages.messages[0].text.c_str());
    }

    // A log shows text: a HEX one gives its received bytes back, sent
    // lines aside; another is refused with the program's words.
    void openCaptureOfALogReadsHexBackAndRefusesOtherFormats() {
        Session s(false);
        s.app().settings.formatIndex = 1;
        s.app().settings.columns = 16;
        QVERIFY(s.Start());
        RecordMenu& menu = *s.shell->recordMenu();
        s.messages.messages.clear();  // the start-up's
        s.shell->SetDialogMessageBox(&s.messages);

        const std::string hex = "12:00:00.000  00 7F\n12:00:00.000 >>  41\n12:00:00.001  FF\n";
        testing::WriteBytes(s.start.File("hex.log"), Bytes(hex.begin(), hex.end()));
        QVERIFY(menu.OpenCaptureFile(QString::fromStdString(s.start.File("hex.log"))));
        QVERIFY(JobEnded(s));
        QCOMPARE(Kept(s, ByteDirection::Received), Bytes({0x00, 0x7F, 0xFF}));
        QCOMPARE(Lines(s), QStringList({" 00 7F FF"}));
        QVERIFY(s.messages.messages.empty());

        const std::string dec = "12:00:00.000  0 127 -1\n";
        testing::WriteBytes(s.start.File("dec.log"), Bytes(dec.begin(), dec.end()));
        QVERIFY(menu.OpenCaptureFile(QString::fromStdString(s.start.File("dec.log"))));
        QVERIFY(JobEnded(s));
        QCOMPARE(Lines(s), QStringList({" 00 7F FF"}));
        QCOMPARE(s.messages.messages.size(), std::size_t{1});
        const std::string& text = s.messages.messages[0].text;
        QVERIFY2(text.starts_with(texts::kLogNotHex) &&
                     text.find(s.start.File("dec.log") + ", line 1") != std::string::npos,
                 text.c_str());
    }

    // A file that ends before its size (a sysfs file says 4096 bytes and
    // holds a few, as a file cut while it is read): the notice says its
    // start was kept, not its end.
    void openCaptureOfAFileThatShrankSaysItsStartWasKept() {
        const std::string path = "/sys/devices/system/cpu/online";
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 4096) {
            QSKIP("no 4096-byte sysfs file here");
        }
        Session s(false);
        QVERIFY(s.Start());
        s.shell->SetDialogMessageBox(&s.messages);
        QVERIFY(s.shell->recordMenu()->OpenCaptureFile(QString::fromStdString(path)));
        QVERIFY(JobEnded(s));
        const QString kept =
            QLocale().toString(static_cast<qulonglong>(Kept(s, ByteDirection::Received).size()));
        QVERIFY2(s.view().StatusLineText().contains(
                     "online shrank while it was read: only its first " + kept + " of " +
                     QLocale().toString(4096) + " bytes are kept"),
                 qPrintable(s.view().StatusLineText()));
    }

    // Open Capture of a large file runs beside the window: a Cancel half
    // way leaves the history and the lines as they were; the whole way, the
    // window's timer keeps firing and the port's bytes keep coming into the
    // view while it reads and renders, and what comes after it continues
    // the file's lines. Exit while Show Again runs stops it and returns.
    void largeOpenCaptureRunsBesideTheWindowAndCancels() {
        Session s;
        {
            // Lines end at each LF: finding the kept ones walks every byte.
            std::ofstream ini(s.start.File("Zarnel.ini"));
            ini << "[Record]\nHistoryBytes=268435456\nBreakAfterByte=true\nBreakByte=10\n";
        }
        s.StartWithPortOpen();
        s.app().settings.formatIndex = 1;  // HEX
        s.app().settings.columns = 100;
        RecordMenu& menu = *s.shell->recordMenu();
        s.messages.messages.clear();  // the start-up's
        s.shell->SetDialogMessageBox(&s.messages);
        const ReceiveHistory& history = *s.shell->history();
        auto* bar = s.frame().findChild<QWidget*>("historyJobBar");
        auto* text = s.frame().findChild<QLabel*>("historyJobText");
        auto* progress = s.frame().findChild<QProgressBar*>("historyJobProgress");
        auto* cancel = s.frame().findChild<QPushButton*>("historyJobCancel");
        QVERIFY(bar != nullptr && text != nullptr && progress != nullptr && cancel != nullptr);
        QVERIFY(bar->isHidden());

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
        const std::size_t size = std::size_t{62} * 60'000;  // about 3.5 MiB: every byte is watched
#else
        const std::size_t size = std::size_t{62} * 2'700'000;  // about 160 MiB
#endif
        const QString path = QString::fromStdString(s.start.File("lines.bin"));
        WriteLines(path.toStdString(), size);
        s.pty.Send({'A', 'B', 10, 'C'});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 4; }, 5000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return Lines(s) == QStringList({" 41 42 0A", " 43"});
            },
            5000));
        const QStringList linesBefore = Lines(s);
        const std::uint64_t endBefore = history.EndPos();

        QVERIFY(menu.OpenCaptureFile(path));
        QVERIFY(!bar->isHidden());
        QCOMPARE(text->text(), QString("Opening lines.bin"));
        // One job at a time: the others are refused, their items greyed.
        QVERIFY(!menu.OnShowAgain());
        QVERIFY(!menu.OpenCaptureFile(path));
        QVERIFY(!Item(s, "showAgain")->isEnabled());
        QVERIFY(!Item(s, "openCapture")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return progress->value() > 0; }, 60000));
        cancel->click();
        QVERIFY(bar->isHidden());
        QVERIFY(!menu.Busy());
        QVERIFY(Item(s, "showAgain")->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return menu.jobs().Idle(); }, 60000));
        QTest::qWait(0);  // a notice posted just before the cancel
        QCOMPARE(Lines(s), linesBefore);
        QCOMPARE(Kept(s, ByteDirection::Received), Bytes({'A', 'B', 10, 'C'}));
        QCOMPARE(history.EndPos(), endBefore);

        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
        tick.start(5);
        QVERIFY(menu.OpenCaptureFile(path));
        s.pty.Send({'x', 'y', 10});
        QVERIFY(QTest::qWaitFor([&] { return Lines(s).contains(" 43 78 79 0A") || !menu.Busy(); },
                                60000));
        QVERIFY2(menu.Busy(), "the port's bytes reached the view only after the job");
        QVERIFY(JobEnded(s));
        tick.stop();
        QVERIFY2(ticks >= 2, qPrintable(QString("%1 ticks while the job ran").arg(ticks)));
        QVERIFY(s.messages.messages.empty());
        QCOMPARE(history.DataBytes(), std::uint64_t{size});
        QVERIFY(!s.view().StatusLineText().contains("kept"));
        QString lastLine;
        for (std::size_t at = size - 62; at < size; ++at) {
            lastLine += QString(" %1")
                            .arg(at % 62 == 61 ? 10 : '0' + at % 62 % 43, 2, 16, QChar('0'))
                            .toUpper();
        }
        // A line ended by its LF leaves room for the next: 7 of the 8 rows.
        QCOMPARE(Lines(s).size(), 7);
        QCOMPARE(Lines(s).back(), lastLine);
        s.pty.Send({'z', 10});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 9; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return Lines(s).back() == " 7A 0A"; }, 5000));
        QCOMPARE(Lines(s)[Lines(s).size() - 2], lastLine);

        QVERIFY(menu.OnShowAgain());
        QCOMPARE(text->text(), QString("Showing again"));
        testing::HangWatch watch("Exit while Show Again runs", std::chrono::seconds(60));
        s.shell->ExitInstance();
    }

    void breakOptionsAskForTheirValueAndAreSaved() {
        Session s(false);
        QVERIFY(s.Start());
        int asked = 0;
        int answer = QDialog::Rejected;
        s.shell->SetDialogRunner([&](QDialog& dialog) {
            ++asked;
            if (auto* input = qobject_cast<QInputDialog*>(&dialog)) {
                input->setIntValue(13);
            }
            return answer;
        });
        QAction* byteBreak = Item(s, "breakAfterByte");
        byteBreak->trigger();  // cancelled: stays off
        QCOMPARE(asked, 1);
        QVERIFY(!byteBreak->isChecked());
        QVERIFY(!s.app().extra.breakAfterByte);

        answer = QDialog::Accepted;
        byteBreak->trigger();
        QVERIFY(byteBreak->isChecked());
        QCOMPARE(s.view().formatter().Framing().breakByte, 13);
        Item(s, "showTimestamps")->trigger();
        QVERIFY(s.view().formatter().Framing().timestamps);
        // Timestamp Style: one of three, starting at the clock, in force at
        // once.
        QVERIFY(Item(s, "timestampClock")->isChecked());
        Item(s, "timestampSinceStart")->trigger();
        Item(s, "timestampSincePrevious")->trigger();
        QVERIFY(Item(s, "timestampSincePrevious")->isChecked());
        QVERIFY(!Item(s, "timestampSinceStart")->isChecked());
        QVERIFY(!Item(s, "timestampClock")->isChecked());
        QVERIFY(s.view().formatter().Framing().timestampMode == TimestampMode::SincePrevious);
        s.shell->ExitInstance();

        QFile ini(QString::fromStdString(s.start.File("Zarnel.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY2(text.contains("[Record]\nHistoryBytes=67108864\nShowTimestamps=true\n"
                               "BreakAfterSilence=false\nSilenceMs=50\nBreakAfterByte=true\n"
                               "BreakByte=13\nTimestampMode=SincePrevious\n"),
                 text.constData());
    }
};

QTEST_MAIN(RecordMenuTest)
#include "record_menu_test.moc"
