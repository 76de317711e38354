// The Record menu in the running program: the history fills from the
// port (both ways), Show Again and Open Capture replace the lines without
// touching the counters, and the framing options ask for their values.
#include <sys/stat.h>

#include <QAction>
#include <QFile>
#include <QInputDialog>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <fstream>

#include "core/receivehistory.h"
#include "core/syserror.h"
#include "display/zarnelview.h"
#include "support/appsession.h"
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
    s.shell->history()->Snapshot().ForEach([&](const HistoryBlock& b) {
        if (b.direction == direction) {
            joined.insert(joined.end(), b.bytes.begin(), b.bytes.end());
        }
    });
    return joined;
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
        for (QAction* action : menus[menus.size() - 2]->menu()->actions()) {
            texts << (action->isSeparator() ? QString("-") : action->text());
            QVERIFY(!action->isChecked());
        }
        QCOMPARE(texts, QStringList({"Start Capture...", "Stop Capture", "-", "Open Capture...",
                                     "Show Again in Current Format", "Clear History", "-",
                                     "Show Timestamps", "Break Line After Silence",
                                     "Break Line After Byte"}));
        QCOMPARE(s.shell->history()->bound(), ReceiveHistory::kDefaultBound);
    }

    void historyKeepsBothWaysAndShowAgainRendersItInTheNewFormat() {
        Session s;
        s.StartWithPortOpen();
        s.app().settings.columns = 0;  // TEXT, lines end at CR
        s.pty.Send({'A', 'B', 13, 'C', 'D', 'E'});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 6; }, 5000));
        QCOMPARE(Lines(s), QStringList({"AB", "CDE"}));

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
        QCOMPARE(Lines(s), QStringList({" 41 42 0D 43", " 44 45"}));
        QCOMPARE(s.app().bytesRead.load(), 6u);
        QCOMPARE(s.app().bytesWritten.load(), 3u);

        // Clear empties the view and the counters but keeps the history.
        s.frame().Action(147)->trigger();
        QVERIFY(Lines(s).isEmpty());
        Item(s, "showAgain")->trigger();
        QCOMPARE(Lines(s), QStringList({" 41 42 0D 43", " 44 45"}));
        Item(s, "clearHistory")->trigger();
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
        QCOMPARE(Lines(s), QStringList({" 00 7F FF"}));
        QCOMPARE(s.app().bytesRead.load(), 0u);
        QVERIFY(!s.view().StatusLineText().contains("kept"));

        Bytes big(100000);
        for (std::size_t i = 0; i < big.size(); ++i) {
            big[i] = static_cast<std::uint8_t>(i);
        }
        testing::WriteBytes(s.start.File("big.bin"), big);
        QVERIFY(menu.OpenCaptureFile(QString::fromStdString(s.start.File("big.bin"))));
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
        QVERIFY(Lines(s).isEmpty());
        QVERIFY(s.messages.messages.empty());

        QVERIFY(!menu.OpenCaptureFile(QString::fromStdString(s.start.File("none.bin"))));
        QVERIFY(Lines(s).isEmpty());
        QCOMPARE(s.messages.messages.size(), std::size_t{1});
        QVERIFY2(s.messages.messages[0].text.find(SystemErrorText(ENOENT)) != std::string::npos,
                 s.messages.messages[0].text.c_str());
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
        const QString kept =
            QLocale().toString(static_cast<qulonglong>(Kept(s, ByteDirection::Received).size()));
        QVERIFY2(s.view().StatusLineText().contains(
                     "online shrank while it was read: only its first " + kept + " of " +
                     QLocale().toString(4096) + " bytes are kept"),
                 qPrintable(s.view().StatusLineText()));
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
        s.shell->ExitInstance();

        QFile ini(QString::fromStdString(s.start.File("Zarnel.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray text = ini.readAll();
        QVERIFY2(text.contains("[Record]\nHistoryBytes=67108864\nShowTimestamps=true\n"
                               "BreakAfterSilence=false\nSilenceMs=50\nBreakAfterByte=true\n"
                               "BreakByte=13\n"),
                 text.constData());
    }
};

QTEST_MAIN(RecordMenuTest)
#include "record_menu_test.moc"
