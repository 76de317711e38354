// The Send dialog on Qt's offscreen platform, with a pseudo-terminal as the
// port: what arrives at the far end, the OK button's captions, the
// progress bar, and the dialog's life across closes.
#include <time.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>

#include "send/senddialog.h"
#include "support/appsession.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/tempdir.h"
#include "ui/zarnelapplication.h"

using namespace zarnel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The program on a pseudo-terminal, with its Send dialog open.
class Session : public testing::AppSession {
  public:
    Session() {
        StartWithPortOpen();
        Open();
    }
    void Open() {
        shell->OnSend();
        dialog().SetMessageBox(&dialogMessages);
    }
    CSendDialog& dialog() { return *shell->sendDialog(); }
    template <typename T>
    T* control(const char* name) {
        return dialog().window()->findChild<T*>(name);
    }
    QString caption() { return control<QPushButton>("ok")->text(); }
    void Type(const QString& text) { control<QPlainTextEdit>("inputText")->setPlainText(text); }
    void ClickOk() { QTest::mouseClick(control<QPushButton>("ok"), Qt::LeftButton); }
    // Reads what the far end gets while the dialog's timers keep running.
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
    bool QueueIdle() { return shell->app().sendQueue.Idle(); }
    int Written() { return static_cast<int>(shell->app().bytesWritten.load()); }
    // Waits until a pass that the far end does not read has filled the
    // line and stopped part way: the count stays put for a tenth of a
    // second while the window keeps running.
    bool WaitUntilStalled() {
        int last = -1;
        auto since = std::chrono::steady_clock::now();
        return QTest::qWaitFor(
            [&] {
                const int now = Written();
                if (now != last) {
                    last = now;
                    since = std::chrono::steady_clock::now();
                }
                return now > 1000 && control<QProgressBar>("progress")->value() > 0 &&
                       std::chrono::steady_clock::now() - since >= 100ms;
            },
            10000);
    }

    testing::RecordingMessageBox dialogMessages;
};

QString Repeated(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QChar('a' + i % 26);
    }
    return text;
}

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

Bytes BytesOf(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    return Bytes(bytes.begin(), bytes.end());
}

}  // namespace

class SendDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void controlsAndInitialState() {
        Session s;
        QDialog* window = s.dialog().window();
        QCOMPARE(window->windowTitle(), QString("Send data"));
        QCOMPARE(s.caption(), QString("SEND"));
        auto* formats = s.control<QComboBox>("formatList");
        QStringList items;
        for (int i = 0; i < formats->count(); ++i) {
            items << formats->itemText(i);
        }
        QCOMPARE(items, QStringList({"ASCII", "HEX", "BIN", "DEC", "FLOAT"}));
        QCOMPARE(s.control<QComboBox>("unitLength")->count(), 4);
        QVERIFY(!s.control<QLineEdit>("period")->isEnabled());
        QVERIFY(!s.control<QPushButton>("browse")->isEnabled());
        QCOMPARE(s.control<QLineEdit>("period")->text(), QString("0"));
    }

    void singleTransfer() {
        Session s;
        s.Type("Hello, device\nline two");
        s.ClickOk();
        QCOMPARE(s.caption(), QString("ABORT"));
        const Bytes expected = BytesOf("Hello, device\r\nline two");
        QCOMPARE(s.pty.Receive(expected.size(), 5s), expected);
        QTRY_COMPARE_WITH_TIMEOUT(s.caption(), QString("SEND"), 5000);
        QCOMPARE(s.control<QProgressBar>("progress")->value(), 0);
        QVERIFY(s.dialogMessages.messages.empty());
    }

    // The far end reads nothing: the transfer stalls, then is aborted.
    void abortLetsAtMostOneMoreByteOut() {
        Session s;
        s.Type(Repeated(200000));
        s.ClickOk();
        QVERIFY(s.WaitUntilStalled());  // the line is full: nothing moves
        const int before = s.Written();
        s.ClickOk();
        QCOMPARE(s.caption(), QString("SEND"));
        QVERIFY(QTest::qWaitFor([&] { return s.QueueIdle(); }, 5000));
        QVERIFY(s.Written() <= before + 1);
        QCOMPARE(s.control<QProgressBar>("progress")->value(), 0);
        // Everything counted reaches the far end, and nothing more.
        const Bytes received = s.pty.Receive(static_cast<std::size_t>(s.Written()), 10s);
        QCOMPARE(static_cast<int>(received.size()), s.Written());
        QVERIFY(s.pty.Receive(1, 0ms).empty());
    }

    void progressBarSpansTheWholeLength() {
        Session s;
        s.Type(Repeated(70000));
        s.ClickOk();
        QCOMPARE(s.control<QProgressBar>("progress")->maximum(), 70000);
        s.ClickOk();
    }

    // Stopping a periodic transfer: a pass of 1024 bytes or fewer is left to
    // finish, a longer one is cut off. The far end reads nothing until the
    // pass has stalled, so the pass is surely in progress at the stop.
    void stopLetsShortPassesFinish_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("finishes");
        QTest::newRow("1024 bytes") << 1024 << true;
        QTest::newRow("1025 bytes") << 1025 << false;
    }
    void stopLetsShortPassesFinish() {
        QFETCH(int, length);
        QFETCH(bool, finishes);
        Session s;
        s.control<QCheckBox>("periodic")->click();
        QCOMPARE(s.caption(), QString("START"));
        s.control<QLineEdit>("period")->setText("5");
        s.Type(Repeated(length));
        s.ClickOk();
        QCOMPARE(s.caption(), QString("STOP"));
        QVERIFY(s.WaitUntilStalled());  // the line is full and a pass is stuck half-way
        s.ClickOk();
        QCOMPARE(s.caption(), QString("START"));
        QVERIFY(!s.dialog().Repeating());
        if (!finishes) {
            QVERIFY(QTest::qWaitFor([&] { return s.QueueIdle(); }, 5000));
        }
        // Let the far end read: a finishing pass completes whole, and no
        // new pass starts after the stop.
        Bytes received;
        QVERIFY(QTest::qWaitFor(
            [&] {
                const Bytes part = s.pty.Receive(1 << 20, 0ms);
                received.insert(received.end(), part.begin(), part.end());
                return s.QueueIdle();
            },
            10000));
        const Bytes rest =
            s.pty.Receive(static_cast<std::size_t>(s.Written()) - received.size(), 10s);
        received.insert(received.end(), rest.begin(), rest.end());
        QCOMPARE(static_cast<int>(received.size()), s.Written());
        if (finishes) {
            QCOMPARE(s.Written() % length, 0);
        }
        QVERIFY(!s.dialog().Repeating());
        QVERIFY(s.QueueIdle());
    }

    // A period shorter than a pass: passes follow each other back to back,
    // each whole.
    void passesLongerThanThePeriodRunBackToBack() {
        Session s;
        s.control<QCheckBox>("periodic")->click();
        s.control<QLineEdit>("period")->setText("1");
        const QString pass = Repeated(3000);
        s.Type(pass);
        s.ClickOk();
        const Bytes received = s.Receive(3 * 3000, 5s);
        s.ClickOk();
        Bytes expected;
        for (int i = 0; i < 3; ++i) {
            const Bytes one = BytesOf(pass);
            expected.insert(expected.end(), one.begin(), one.end());
        }
        QCOMPARE(received, expected);
    }

    void closeAndEscapeCutOffAndTheValuesComeBack_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close box") << false;
        QTest::newRow("Escape") << true;
    }
    void closeAndEscapeCutOffAndTheValuesComeBack() {
        QFETCH(bool, escape);
        Session s;
        s.control<QComboBox>("formatList")->setCurrentIndex(1);  // HEX
        s.control<QComboBox>("unitLength")->setCurrentIndex(1);
        s.control<QCheckBox>("reverseBytes")->setChecked(true);
        s.control<QLineEdit>("period")->setText("250");
        QString hex;
        for (int i = 0; i < 30000; ++i) {
            hex += "ABCD ";
        }
        s.Type(hex);
        s.ClickOk();
        QVERIFY(QTest::qWaitFor([&] { return s.Written() > 1000; }, 5000));
        if (escape) {
            QTest::keyClick(s.dialog().window(), Qt::Key_Escape);
        } else {
            s.dialog().window()->close();
        }
        QVERIFY(QTest::qWaitFor([&] { return s.dialog().window() == nullptr; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return s.QueueIdle(); }, 5000));

        s.Open();
        QCOMPARE(s.caption(), QString("SEND"));
        QCOMPARE(s.control<QComboBox>("formatList")->currentIndex(), 1);
        QCOMPARE(s.control<QComboBox>("unitLength")->currentIndex(), 1);
        QVERIFY(s.control<QCheckBox>("reverseBytes")->isChecked());
        QCOMPARE(s.control<QLineEdit>("period")->text(), QString("250"));
        QCOMPARE(s.control<QPlainTextEdit>("inputText")->toPlainText(), hex);
    }

    void nothingToSend_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty ASCII") << 0 << "";
        QTest::newRow("separators in HEX") << 1 << " \n  \n";
        QTest::newRow("separators in DEC") << 3 << "   ";
    }
    void nothingToSend() {
        QFETCH(int, format);
        QFETCH(QString, text);
        Session s;
        s.control<QComboBox>("formatList")->setCurrentIndex(format);
        s.Type(text);
        s.ClickOk();
        QCOMPARE(s.dialogMessages.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(s.dialogMessages.messages[0].text),
                 QString("No data to send !"));
        QCOMPARE(QString::fromStdString(s.dialogMessages.messages[0].caption), QString("SEND"));
        QCOMPARE(s.caption(), QString("SEND"));
        QVERIFY(s.QueueIdle());
        QCOMPARE(s.Written(), 0);
    }

    void sendFileReplacesTheText() {
        Session s;
        s.Type("typed text");
        s.control<QCheckBox>("sendFile")->click();
        auto* text = s.control<QPlainTextEdit>("inputText");
        QVERIFY(!text->isEnabled());
        QVERIFY(s.control<QPushButton>("browse")->isEnabled());
        QCOMPARE(text->toPlainText(), QString("File: Not selected"));

        testing::WriteBytes(s.start.File("data.bin"), {0x00, 0xFF, 0x0D, 0x0A});
        s.dialog().SetFileChooser(
            [&](QWidget*) { return QString::fromStdString(s.start.File("data.bin")); });
        QTest::mouseClick(s.control<QPushButton>("browse"), Qt::LeftButton);
        QCOMPARE(text->toPlainText(), "File: " + QString::fromStdString(s.start.File("data.bin")));
        s.ClickOk();
        QCOMPARE(s.pty.Receive(4, 5s), (Bytes{0x00, 0xFF, 0x0D, 0x0A}));

        QTRY_COMPARE_WITH_TIMEOUT(s.caption(), QString("SEND"), 5000);
        s.control<QCheckBox>("sendFile")->click();
        QVERIFY(text->isEnabled());
        QVERIFY(text->toPlainText().startsWith("File: "));
    }

    void periodBoxRefusesANonInteger() {
        Session s;
        s.control<QCheckBox>("periodic")->click();
        s.control<QLineEdit>("period")->setText("fast");
        s.control<QComboBox>("unitLength")->setCurrentIndex(2);  // not read after the refusal
        s.Type("xyz");
        s.ClickOk();
        QCOMPARE(s.dialogMessages.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(s.dialogMessages.messages[0].text),
                 QString("Please enter an integer."));
        QCOMPARE(s.dialog().unitLengthIndex, 0);
        QCOMPARE(s.dialog().periodMs, 0);
        // The start goes on with what was read.
        QCOMPARE(s.caption(), QString("STOP"));
        s.ClickOk();
    }

    void leadingIntegerIsEnough() {
        Session s;
        s.control<QLineEdit>("period")->setText("  -20ms");
        s.control<QCheckBox>("periodic")->click();
        QCOMPARE(s.dialog().periodMs, -20);
        QVERIFY(s.dialogMessages.messages.empty());
    }

    // A period below the platform's 10 ms acts as 10 ms: no busy loop.
    // While the far end keeps reading, passes come at most one a tick and
    // the process spends a small part of the time on the processor. A busy
    // loop fails both; a loaded machine or a sanitizer only makes the
    // passes fewer and the time longer.
    void periodZeroDoesNotSpin() {
        Session s;
        s.control<QCheckBox>("periodic")->click();
        s.control<QLineEdit>("period")->setText("0");
        s.Type("abc");
        s.ClickOk();
        QCOMPARE(s.Receive(3, 5s).size(), std::size_t{3});
        const int writtenBefore = s.Written();
        const double cpuBefore = ProcessCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const Bytes received = s.Receive(3 * 20, 10s);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        const double used = ProcessCpuSeconds() - cpuBefore;
        const int passes = (s.Written() - writtenBefore) / 3;
        s.ClickOk();
        QCOMPARE(received.size(), std::size_t{3 * 20});
        QVERIFY2(passes <= wall.count() * 100 + 2,
                 qPrintable(QString("%1 passes in %2 s").arg(passes).arg(wall.count())));
        QVERIFY2(used < wall.count() / 2,
                 qPrintable(QString("%1 s of CPU in %2 s").arg(used).arg(wall.count())));
    }

    // A negative period sends once, and Qt is not asked for a negative timer.
    void negativePeriodSendsOnce() {
        Session s;
        s.control<QCheckBox>("periodic")->click();
        s.control<QLineEdit>("period")->setText("-5");
        s.Type("abc");
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
                if (type != QtDebugMsg && !m.contains("propagateSizeHints")) {
                    warnings << m;
                }
            });
        s.ClickOk();
        const Bytes received = s.Receive(3, 5s);
        qInstallMessageHandler(previous);
        QCOMPARE(received, BytesOf("abc"));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        // Once: the pass came back and nothing is set to lend it again.
        QVERIFY(QTest::qWaitFor([&] { return s.QueueIdle(); }, 5000));
        QVERIFY(!s.dialog().Repeating());
        QCOMPARE(s.Written(), 3);
        s.ClickOk();
    }

    // The port goes away mid-pass: the pass ends, the status line gives its
    // count, and a single transfer is over.
    void portLostDuringAPassIsReported() {
        Session s;
        s.Type(Repeated(200000));
        s.ClickOk();
        // The far end reads nothing: the pass cannot end before the port goes.
        QVERIFY(QTest::qWaitFor([&] { return s.Written() > 1000; }, 5000));
        s.map.Plug("COM1", "");
        s.pty.Close();
        QTRY_COMPARE_WITH_TIMEOUT(s.caption(), QString("SEND"), 5000);
        QVERIFY(s.QueueIdle());
        const QString status = s.control<QLabel>("status")->text();
        const QRegularExpression shape("^Port lost: ([0-9,]+) of 200,000 bytes sent$");
        const QRegularExpressionMatch match = shape.match(status);
        QVERIFY2(match.hasMatch(), qPrintable(status));
        const int written = match.captured(1).remove(',').toInt();
        QVERIFY(written > 0 && written <= s.Written());
    }

    // A periodic transfer cut by a hang-up starts its next pass from the
    // beginning once a device is back, never from where the cut was.
    void periodicTransferStartsAfreshOnTheNewDevice() {
        Session s;
        s.control<QCheckBox>("periodic")->click();
        s.control<QLineEdit>("period")->setText("20");
        // Numbered, so a pass resumed part-way cannot look like a new one.
        QString pass;
        for (int i = 0; pass.size() < 100000; ++i) {
            pass += QString::asprintf("%06d ", i);
        }
        s.Type(pass);
        s.ClickOk();
        QVERIFY(QTest::qWaitFor([&] { return s.Written() > 1000; }, 5000));
        s.map.Plug("COM1", "");
        s.pty.Close();
        QTRY_VERIFY_WITH_TIMEOUT(s.control<QLabel>("status")->text().startsWith("Port lost: "),
                                 5000);
        QCOMPARE(s.caption(), QString("STOP"));

        testing::PseudoTerminal back;
        s.map.Plug("COM1", back.slavePath());
        Bytes received;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (received.size() < 1000 && std::chrono::steady_clock::now() < deadline) {
            const Bytes part = back.Receive(1000 - received.size(), 10ms);
            received.insert(received.end(), part.begin(), part.end());
            QCoreApplication::processEvents();
        }
        s.ClickOk();
        const Bytes start = BytesOf(pass.left(1000));
        QCOMPARE(received, start);
    }

    void floatSwitchesTheLengthToFourBytes() {
        Session s;
        s.control<QComboBox>("formatList")->setCurrentIndex(4);
        s.Type("1.5");
        s.ClickOk();
        QCOMPARE(s.control<QComboBox>("unitLength")->currentText(), QString("4"));
        QCOMPARE(s.pty.Receive(4, 5s), (Bytes{0x3F, 0xC0, 0x00, 0x00}));
    }
};

QTEST_MAIN(SendDialogTest)
#include "send_dialog_test.moc"
