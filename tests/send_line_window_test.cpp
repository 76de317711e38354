// The send line in the window on Qt's offscreen platform, with a
// pseudo-terminal as the port: the bytes at the far end for each format
// and line ending, a refused line, lines far longer than Qt's default
// limit, the history across runs, the echo of sent data, a line waiting
// for the Send dialog's transfer, the question on Exit while lines wait,
// and the keys Ctrl+C, Ctrl+L and Escape.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "send/senddialog.h"
#include "send/sendlinebar.h"
#include "support/appsession.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "ui/commands.h"
#include "ui/mainframe.h"
#include "ui/terminationsignals.h"
#include "ui/zarnelapplication.h"

using namespace zarnel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The program on a pseudo-terminal, its send line's messages recorded.
class Session : public testing::AppSession {
  public:
    // ini: a Zarnel.ini to start with, copied into the start directory.
    explicit Session(const std::string& ini = {}, bool portPresent = true)
        : AppSession(portPresent) {
        if (!ini.empty()) {
            fs::copy_file(ini, start.File("Zarnel.ini"));
        }
        if (portPresent) {
            StartWithPortOpen();
        } else if (!Start()) {
            throw std::runtime_error("start-up failed");
        }
        line().SetMessageBox(&lineMessages);
    }
    CSendLineBar& line() { return *frame().sendLine(); }
    QLineEdit& input() { return *line().input(); }
    QComboBox& formatList() { return *line().findChild<QComboBox*>("sendLineFormat"); }
    QComboBox& endingList() { return *line().findChild<QComboBox*>("sendLineEnding"); }
    QAction& ViewItem(const char* name) { return *frame().findChild<QAction*>(name); }

    void Send(const QString& text) {
        input().setText(text);
        QTest::keyClick(&input(), Qt::Key_Return);
    }
    void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(widget, key, modifiers);
    }
    // What the far end gets, while the window's timers keep running.
    Bytes Receive(std::size_t count, std::chrono::milliseconds timeout) {
        Bytes bytes;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            const Bytes part = pty.Receive(count - bytes.size(), 10ms);
            bytes.insert(bytes.end(), part.begin(), part.end());
            QCoreApplication::processEvents();
        }
        return bytes;
    }
    std::vector<std::string> ViewLines() {
        auto lock = view().formatter().LockLines();
        const LineBuffer& lines = view().formatter().Lines();
        std::vector<std::string> copy;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            copy.push_back(lines[i]);
        }
        return copy;
    }
    // The Send dialog, made and then closed, holding a unit length and order.
    CSendDialog& Dialog() {
        if (shell->sendDialog() == nullptr) {
            shell->OnSend();
            shell->sendDialog()->SetMessageBox(&lineMessages);
        }
        return *shell->sendDialog();
    }

    testing::RecordingMessageBox lineMessages;
};

Bytes BytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A line of count letters in turn, so that a cut or a shift shows.
std::string Letters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(static_cast<char>('a' + i % 26));
    }
    return text;
}

}  // namespace

Q_DECLARE_METATYPE(Bytes)

class SendLineWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void theViewMenuEndsWithTheSendLineItems() {
        Session s;
        QMenu* view = nullptr;
        for (QAction* menu : s.frame().menuBar()->actions()) {
            if (menu->text() == "&View") {
                view = menu->menu();
            }
        }
        QVERIFY(view != nullptr);
        const QList<QAction*> items = view->actions();
        // The send line's two items, side by side.
        qsizetype at = 0;
        while (at < items.size() && items[at]->text() != "Send Line") {
            ++at;
        }
        QVERIFY(at + 1 < items.size());
        QCOMPARE(items[at + 1]->text(), QString("Echo Sent Data"));
        QVERIFY(s.ViewItem("sendLineShown").isChecked());
        QVERIFY(!s.ViewItem("echoSentData").isChecked());
        QCOMPARE(s.endingList().currentText(), QString("LF"));
        QCOMPARE(s.formatList().currentText(), QString("ASCII"));

        s.ViewItem("sendLineShown").trigger();
        QVERIFY(s.frame().sendLineDock()->isHidden());
        s.ViewItem("sendLineShown").trigger();
        QVERIFY(!s.frame().sendLineDock()->isHidden());
    }

    void eachFormatAndEndingGivesItsBytes_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("ending");
        QTest::addColumn<int>("unitLengthIndex");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Bytes>("bytes");
        QTest::newRow("ASCII none") << 0 << 0 << 0 << false << "AT" << BytesOf("AT");
        QTest::newRow("ASCII CR") << 0 << 1 << 0 << false << "AT" << BytesOf("AT\r");
        QTest::newRow("ASCII LF") << 0 << 2 << 0 << false << "AT" << BytesOf("AT\n");
        QTest::newRow("ASCII CR LF") << 0 << 3 << 0 << false << "AT" << BytesOf("AT\r\n");
        QTest::newRow("ASCII empty line") << 0 << 3 << 0 << false << "" << BytesOf("\r\n");
        QTest::newRow("HEX, the dialog's 2 bytes reversed")
            << 1 << 3 << 1 << true << "1234 00fF" << Bytes{0x34, 0x12, 0xFF, 0x00};
        QTest::newRow("BIN") << 2 << 2 << 0 << false << "1 10000000" << Bytes{0x01, 0x80};
        QTest::newRow("DEC") << 3 << 2 << 0 << false << "-1 65" << Bytes{0xFF, 0x41};
        QTest::newRow("FLOAT") << 4 << 2 << 0 << false << "-2" << Bytes{0xC0, 0x00, 0x00, 0x00};
    }
    void eachFormatAndEndingGivesItsBytes() {
        QFETCH(int, format);
        QFETCH(int, ending);
        QFETCH(int, unitLengthIndex);
        QFETCH(bool, reverse);
        QFETCH(QString, text);
        QFETCH(Bytes, bytes);
        Session s;
        if (unitLengthIndex != 0 || reverse) {
            CSendDialog& dialog = s.Dialog();
            dialog.unitLengthIndex = unitLengthIndex;
            dialog.reverseBytes = reverse;
            dialog.OnClose();
        }
        s.formatList().setCurrentIndex(format);
        s.endingList().setCurrentIndex(ending);
        QCOMPARE(s.endingList().isEnabled(), format == 0);
        s.Send(text);
        QCOMPARE(s.Receive(bytes.size(), 5s), bytes);
        QVERIFY(s.lineMessages.messages.empty());
        QVERIFY(s.input().text().isEmpty());
        // The pass is over and wrote these bytes alone.
        QTRY_VERIFY(s.app().sendQueue.Idle());
        QCOMPARE(s.app().bytesWritten.load(), bytes.size());
        QCOMPARE(s.app().extra.sendLineFormat, format);
        QCOMPARE(static_cast<int>(s.app().extra.sendLineEnding), ending);
    }

    // A refused line says why beside it, in the parser's words, without a
    // box to close; the word goes once the line is edited.
    void aParseErrorShowsTheMessageAndSendsNothing() {
        Session s;
        s.formatList().setCurrentIndex(1);  // HEX
        s.Send("12 zz");
        QVERIFY(s.lineMessages.messages.empty());
        QCOMPARE(s.line().StatusText(), QString("Incorrect string: \"zz\""));
        // Nothing was submitted, so nothing can go out.
        QVERIFY(s.app().sendQueue.Idle());
        QCOMPARE(s.app().bytesWritten.load(), std::uint64_t{0});
        QCOMPARE(s.input().text(), QString("12 zz"));  // kept for mending
        QVERIFY(s.app().extra.sendHistory.empty());
        QTest::qWait(3 * CSendLineBar::kRetryMs);
        QCOMPARE(s.line().StatusText(), QString("Incorrect string: \"zz\""));
        QTest::keyClick(&s.input(), Qt::Key_Backspace);
        QCOMPARE(s.line().StatusText(), QString());
    }

    // Qt would cut a line edit's text at 32,767 characters without a word.
    // A pasted line goes out whole, as the Send dialog's box would send it,
    // and comes back whole with Up.
    void longLinesGoOutWholeAndComeBackWhole_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("100,000 characters") << 100000;
        QTest::newRow("1 MiB") << (1 << 20);
    }
    void longLinesGoOutWholeAndComeBackWhole() {
        QFETCH(int, length);
        Session s;
        const std::string line = Letters(static_cast<std::size_t>(length));
        QApplication::clipboard()->setText(QString::fromStdString(line));
        s.input().paste();
        QCOMPARE(s.input().text().size(), qsizetype{length});
        QTest::keyClick(&s.input(), Qt::Key_Return);
        QVERIFY(s.lineMessages.messages.empty());
        QCOMPARE(s.Receive(line.size() + 1, 60s), BytesOf(line + "\n"));
        QTRY_VERIFY(s.app().sendQueue.Idle());
        QCOMPARE(s.app().bytesWritten.load(), line.size() + 1);

        s.Key(&s.input(), Qt::Key_Up);
        QCOMPARE(s.input().text().toStdString(), line);
    }

    // A Zarnel.ini with more lines than the history keeps: the newest
    // hundred are loaded, a long one whole, and only they are saved back.
    void loadedHistoryKeepsTheNewestHundredWhole() {
        testing::TempDir keep;
        const std::string ini = keep.File("Zarnel.ini");
        const std::string longLine = Letters(100000);
        QStringList stored;
        for (int i = 0; i < 149; ++i) {
            stored << QString("line%1").arg(i);
        }
        stored << QString::fromStdString(longLine);
        {
            QSettings file(QString::fromStdString(ini), QSettings::IniFormat);
            file.setValue("SendLine/History", stored);
        }
        Session s(ini);
        const std::vector<std::string>& loaded = s.app().extra.sendHistory;
        QCOMPARE(loaded.size(), std::size_t{100});
        QCOMPARE(loaded.front(), std::string("line50"));
        QCOMPARE(loaded.back(), longLine);
        s.Key(&s.input(), Qt::Key_Up);
        QCOMPARE(s.input().text().toStdString(), longLine);
        s.Key(&s.input(), Qt::Key_Up);
        QCOMPARE(s.input().text(), QString("line148"));

        s.shell->ExitInstance();
        const QSettings saved(QString::fromStdString(s.start.File("Zarnel.ini")),
                              QSettings::IniFormat);
        const QStringList savedLines = saved.value("SendLine/History").toStringList();
        QCOMPARE(savedLines.size(), 100);
        QCOMPARE(savedLines.front(), QString("line50"));
        QCOMPARE(savedLines.back().toStdString(), longLine);
    }

    void historyWalksWithUpAndDownAndSurvivesARestart() {
        testing::TempDir keep;
        const std::string ini = keep.File("Zarnel.ini");
        // Lines with what an INI file treats specially.
        const QStringList sent = {"one",       "a,b", "say \"hi\"; #x", "50% @home \\n",
                                  "caf\u00e9", "a,b", "last",           "last"};
        {
            Session s;
            std::size_t total = 0;
            for (const QString& line : sent) {
                s.Send(line);
                total += static_cast<std::size_t>(line.toLatin1().size()) + 1;  // and LF
            }
            QCOMPARE(s.Receive(total, 5s).size(), total);
            QLineEdit* input = &s.input();
            input->setText("draft");
            const QStringList older = {"last",           "a,b", "caf\u00e9", "50% @home \\n",
                                       "say \"hi\"; #x", "a,b", "one",       "one"};
            for (const QString& expected : older) {
                s.Key(input, Qt::Key_Up);
                QCOMPARE(input->text(), expected);
            }
            s.Key(input, Qt::Key_Down);
            QCOMPARE(input->text(), QString("a,b"));
            for (int i = 0; i < 5; ++i) {
                s.Key(input, Qt::Key_Down);
            }
            QCOMPARE(input->text(), QString("last"));
            s.Key(input, Qt::Key_Down);
            QCOMPARE(input->text(), QString("draft"));
            s.Key(input, Qt::Key_Escape);
            QVERIFY(input->text().isEmpty());

            // The choices of the line go along with its history.
            s.endingList().setCurrentIndex(1);
            s.ViewItem("echoSentData").trigger();
            s.ViewItem("sendLineShown").trigger();
            s.shell->ExitInstance();
            fs::copy_file(s.start.File("Zarnel.ini"), ini);
        }
        Session s(ini);
        QCOMPARE(s.endingList().currentText(), QString("CR"));
        QVERIFY(s.ViewItem("echoSentData").isChecked());
        QVERIFY(s.app().echoSentData.load());
        QVERIFY(s.frame().sendLineDock()->isHidden());
        QStringList older;
        for (int i = 0; i < 7; ++i) {
            s.Key(&s.input(), Qt::Key_Up);
            older << s.input().text();
        }
        QCOMPARE(older, QStringList({"last", "a,b", "caf\u00e9", "50% @home \\n", "say \"hi\"; #x",
                                     "a,b", "one"}));
    }

    // TEXT lines end at CR; HEX lines hold 16 units.
    void echoShowsSentBytesOnMarkedLinesOnly_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<int>("format");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("off") << false << 0 << QStringList({"OKX"});
        // The received line the echo came in the middle of goes on below it.
        QTest::newRow("on, TEXT") << true << 0 << QStringList({">> AT", ">> hi", "OKX"});
        QTest::newRow("on, HEX") << true << 1
                                 << QStringList({">>  41 54 0A", ">>  68 69", " 4F 4B 58 0D"});
    }
    void echoShowsSentBytesOnMarkedLinesOnly() {
        QFETCH(bool, echo);
        QFETCH(int, format);
        QFETCH(QStringList, lines);
        Session s;
        s.app().settings.formatIndex = format;
        s.app().settings.columns = format == 0 ? 0 : 16;
        if (echo) {
            s.ViewItem("echoSentData").trigger();
        }
        s.pty.Send(BytesOf("OK"));
        QTRY_COMPARE(s.app().bytesRead.load(), std::uint64_t{2});
        s.Send("AT");
        QCOMPARE(s.Receive(3, 5s), BytesOf("AT\n"));
        // The Send dialog's bytes are echoed the same way.
        CSendDialog& dialog = s.Dialog();
        dialog.window()->findChild<QPlainTextEdit*>("inputText")->setPlainText("hi");
        QTest::mouseClick(dialog.window()->findChild<QPushButton*>("ok"), Qt::LeftButton);
        QCOMPARE(s.Receive(2, 5s), BytesOf("hi"));
        QTRY_VERIFY(s.app().sendQueue.Idle());
        s.pty.Send(BytesOf("X\r"));
        QTRY_COMPARE(s.app().bytesRead.load(), std::uint64_t{4});
        QCOMPARE(s.app().bytesWritten.load(), std::uint64_t{5});
        QStringList shown;
        for (const std::string& line : s.ViewLines()) {
            shown << QString::fromStdString(line);
        }
        QCOMPARE(shown, lines);
        QCOMPARE(s.view().StatusLineText(), QString("Bytes Read 4 / Write 5"));
    }

    void aLineWaitsForTheDialogsTransferAndGoesAfterIt() {
        Session s;
        CSendDialog& dialog = s.Dialog();
        std::string text;
        for (int i = 0; i < 200000; ++i) {
            text.push_back(static_cast<char>('a' + i % 26));
        }
        dialog.window()
            ->findChild<QPlainTextEdit*>("inputText")
            ->setPlainText(QString::fromStdString(text));
        QTest::mouseClick(dialog.window()->findChild<QPushButton*>("ok"), Qt::LeftButton);
        // The far end reads nothing yet: the line fills and the dialog's pass stalls.
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesWritten.load() > 1000; }, 5000));

        s.Send("AT");
        QTRY_COMPARE(s.line().StatusText(),
                     QString("1 line waiting for the Send dialog's transfer"));
        QCOMPARE(s.input().toolTip(), s.line().StatusText());
        QCOMPARE(s.line().LinesNotSent(), std::size_t{1});
        QVERIFY(s.input().text().isEmpty());

        const Bytes received = s.Receive(text.size() + 3, 10s);
        QCOMPARE(received, BytesOf(text + "AT\n"));
        QTRY_VERIFY(s.line().StatusText().isEmpty());
        QVERIFY(s.app().sendQueue.Idle());
    }

    // A periodic transfer lets a line go between its passes; the port goes
    // away while that line is out. The loss is the line's: the send line
    // gives the line's count and length, the dialog's status stays empty
    // and its transfer goes on.
    void aLineLostBetweenPeriodicPassesIsReportedByTheSendLine() {
        Session s;
        CSendDialog& dialog = s.Dialog();
        dialog.window()->findChild<QCheckBox*>("periodic")->click();
        dialog.window()->findChild<QLineEdit*>("period")->setText("50");
        dialog.window()->findChild<QPlainTextEdit*>("inputText")->setPlainText("PING");
        QTest::mouseClick(dialog.window()->findChild<QPushButton*>("ok"), Qt::LeftButton);
        QCOMPARE(dialog.window()->findChild<QPushButton*>("ok")->text(), QString("STOP"));
        QCOMPARE(s.Receive(4, 5s), BytesOf("PING"));

        // The far end reads nothing more: the line fills the pair's buffer
        // and stays out.
        const std::string line = Letters(200000);
        s.Send(QString::fromStdString(line));
        QTRY_COMPARE_WITH_TIMEOUT(s.line().StatusText(),
                                  QString("Sending: the port has not taken the line yet"), 10000);
        s.map.Plug("COM1", "");
        s.pty.Close();
        // The loss lands while the window is busy, and the dialog's timer is
        // the first to look when it is free again.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (s.app().portOpen.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        QVERIFY(!s.app().portOpen.load());
        dialog.OnTimer(CSendDialog::kProgressTimer);

        QTRY_VERIFY_WITH_TIMEOUT(s.line().StatusText().startsWith("Port lost: "), 5000);
        const QRegularExpression shape("^Port lost: ([0-9,]+) of 200,001 bytes sent$");
        QVERIFY2(shape.match(s.line().StatusText()).hasMatch(), qPrintable(s.line().StatusText()));
        QCOMPARE(s.line().LinesNotSent(), std::size_t{0});
        // None of the dialog's passes was lost, and its transfer goes on.
        QCOMPARE(dialog.window()->findChild<QLabel*>("status")->text(), QString());
        QCOMPARE(dialog.window()->findChild<QPushButton*>("ok")->text(), QString("STOP"));
        QTest::mouseClick(dialog.window()->findChild<QPushButton*>("ok"), Qt::LeftButton);
    }

    // A line cannot go while the port is closed; Escape in the empty input
    // drops it and the one waiting, and they do not go out once it opens.
    void linesForAClosedPortWaitAndEscapeDropsThem() {
        Session s({}, false);
        s.Send("first");
        QTRY_COMPARE(s.line().StatusText(), QString("Sending: waiting for the port to open"));
        s.Send("second");
        QTRY_COMPARE(s.line().StatusText(), QString("1 line waiting for the port to open"));
        s.Key(&s.input(), Qt::Key_Escape);
        QCOMPARE(s.line().StatusText(), QString("Lines not sent were dropped"));

        s.map.Plug("COM1", s.pty.slavePath());
        QVERIFY(QTest::qWaitFor([&] { return s.app().portOpen.load(); }, 5000));
        QTRY_VERIFY(s.app().sendQueue.Idle());
        // At most one byte of the cut line went, and nothing is left to go.
        QCOMPARE(s.line().LinesNotSent(), std::size_t{0});
        const std::uint64_t written = s.app().bytesWritten.load();
        QVERIFY(written <= 1);
        QCOMPARE(s.Receive(written, 5s).size(), written);
        // Both lines still come back with Up.
        s.Key(&s.input(), Qt::Key_Up);
        QCOMPARE(s.input().text(), QString("second"));
    }

    // Exit, from the menu or the window's close button, while lines typed in
    // the send line wait (here for a port that is not there): the user is
    // asked, and No keeps the program running with the lines still waiting.
    void exitAsksWhileLinesWait_data() {
        QTest::addColumn<bool>("closeButton");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("question");
        QTest::newRow("Exit, nothing waiting") << false << 0 << false << QString();
        QTest::newRow("Exit, one line, No")
            << false << 1 << false
            << "1 line typed in the send line has not been sent yet. Exit anyway?";
        QTest::newRow("Exit, three lines, Yes")
            << false << 3 << true
            << "3 lines typed in the send line have not been sent yet. Exit anyway?";
        QTest::newRow("close button, two lines, No")
            << true << 2 << false
            << "2 lines typed in the send line have not been sent yet. Exit anyway?";
        QTest::newRow("close button, two lines, Yes")
            << true << 2 << true
            << "2 lines typed in the send line have not been sent yet. Exit anyway?";
    }
    void exitAsksWhileLinesWait() {
        QFETCH(bool, closeButton);
        QFETCH(int, lines);
        QFETCH(bool, yes);
        QFETCH(QString, question);
        Session s({}, false);
        for (int i = 0; i < lines; ++i) {
            s.Send(QString("line %1").arg(i));
        }
        QCOMPARE(s.line().LinesNotSent(), static_cast<std::size_t>(lines));
        s.lineMessages.answer = yes;
        if (closeButton) {
            QCloseEvent close;
            QApplication::sendEvent(s.frame().windowHandle(), &close);
        } else {
            s.frame().Action(commands::kExit.id)->trigger();
        }

        const bool asked = !question.isEmpty();
        QCOMPARE(s.lineMessages.messages.size(), std::size_t{asked ? 1u : 0u});
        if (asked) {
            const auto& message = s.lineMessages.messages[0];
            QCOMPARE(message.icon, MessageBox::Icon::Question);
            QCOMPARE(QString::fromStdString(message.text), question);
            QCOMPARE(message.caption, std::string("Zarnel"));
        }
        const bool closes = !asked || yes;
        QCOMPARE(s.frame().isVisible(), !closes);
        QCOMPARE(s.line().LinesNotSent(), static_cast<std::size_t>(lines));
    }

    // A termination signal ends the program at once, lines waiting or not,
    // without a question.
    void aTerminationSignalEndsWithoutAsking() {
        CloseWindowsOnTerminationSignals();
        Session s({}, false);
        s.Send("first");
        s.Send("second");
        QCOMPARE(s.line().LinesNotSent(), std::size_t{2});
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        // Only a program that did not end meets this.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(s.lineMessages.messages.empty());
    }

    void ctrlCCopiesASelectionInTheLineAndCopyAllElsewhere() {
        Session s;
        s.app().settings.columns = 0;
        for (const char c : std::string("AB\r")) {
            s.view().formatter().AddByte(static_cast<std::uint8_t>(c));
        }
        QApplication::setActiveWindow(&s.frame());
        QVERIFY(QTest::qWaitForWindowActive(&s.frame()));
        QClipboard* clipboard = QApplication::clipboard();

        s.input().setText("hello");
        s.input().setFocus();
        s.input().setSelection(1, 3);
        s.Key(&s.input(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("ell"));

        s.input().deselect();
        s.Key(&s.input(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("AB\r\n"));

        clipboard->clear();
        s.view().setFocus();
        s.Key(&s.view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("AB\r\n"));
    }

    void ctrlLPutsTheKeyboardInTheLineShowingItIfHidden() {
        Session s;
        QApplication::setActiveWindow(&s.frame());
        QVERIFY(QTest::qWaitForWindowActive(&s.frame()));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&s.view()));
        s.ViewItem("sendLineShown").trigger();
        QVERIFY(s.frame().sendLineDock()->isHidden());
        s.Key(&s.view(), Qt::Key_L, Qt::ControlModifier);
        QVERIFY(!s.frame().sendLineDock()->isHidden());
        QVERIFY(s.ViewItem("sendLineShown").isChecked());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&s.input()));
    }
};

QTEST_MAIN(SendLineWindowTest)
#include "send_line_window_test.moc"
