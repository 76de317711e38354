// Capturing from the window: the Record menu's items and the toolbar
// button, the status pane, a capture of what the port receives, and a
// file that is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>
#include <random>

#include "support/appsession.h"
#include "ui/capturecontrol.h"

using namespace zarnel;

namespace {

using Session = testing::AppSession;
using Bytes = std::vector<std::uint8_t>;

// Menu titles are compared with their ampersand and item texts without it, so callers pass
// "&Record" but "Start Capture...". The first match in menu order is returned. Null means no such
// item, which a test has to rule out before using the result.
QAction* MenuItem(CMainFrame& frame, const QString& menuTitle, const QString& text) {
    for (QAction* menu : frame.menuBar()->actions()) {
        if (menu->text() == menuTitle) {
            for (QAction* item : menu->menu()->actions()) {
                if (QString(item->text()).remove('&') == text) {
                    return item;
                }
            }
        }
    }
    return nullptr;
}

// Answers the file chooser with path, as chosen by its suffix.
void ChooseFile(Session& s, const std::string& path, QString* offered = nullptr) {
    // The chooser keeps its own copy of path but only the address held in offered, so a caller's
    // QString has to outlive the last call of the chooser.
    s.frame().capture()->SetChooser(
        [path, offered](QWidget*,
                        const QString& suggested) -> std::optional<CaptureControl::Choice> {
            if (offered != nullptr) {
                *offered = suggested;
            }
            // A name that gives no capture kind falls back to Raw, so the chooser answers with a
            // path and a kind whatever the suffix.
            return CaptureControl::Choice{QString::fromStdString(path),
                                          CaptureKindOfName(path).value_or(CaptureKind::Raw)};
        });
}

}  // namespace

// Qt Test runs each private slot as a test of its own. Each one builds a fresh Session, so no
// window, port or file carries over between them.
class CaptureWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void captureHoldsWhatThePortReceivedAndThePaneShowsIt() {
        Session s;
        s.StartWithPortOpen();
        testing::RecordingMessageBox told;
        s.frame().capture()->SetMessageBox(&told);
        QAction* start = MenuItem(s.frame(), "&Record", "Start Capture...");
        QAction* stop = MenuItem(s.frame(), "&Record", "Stop Capture");
        QVERIFY(start != nullptr && stop != nullptr);
        QVERIFY(start->isEnabled() && !stop->isEnabled());
        QAction* button = s.frame().capture()->toolbarAction();
        QVERIFY(s.frame().toolBar()->actions().contains(button));
        QVERIFY(button->isCheckable() && !button->isChecked());
        QLabel* pane = s.frame().capture()->statusPane();
        // The hidden state is asked for here, while the later isVisible check is stricter: it also
        // needs the pane's parents to be on screen.
        QVERIFY(pane != nullptr && pane->isHidden());

        const std::string path = s.start.File("first.bin");
        QString offered;
        ChooseFile(s, path, &offered);
        button->trigger();
        QVERIFY(s.frame().capture()->capturing());
        QVERIFY(button->isChecked() && stop->isEnabled() && !start->isEnabled());
        QVERIFY(offered.startsWith(QString::fromStdString(s.start.path()) + "/zarnel-"));
        QVERIFY(offered.endsWith(".bin"));
        // The time in the suggested name differs from run to run, so the name is checked by its
        // start, its suffix and its length. The pattern has as many characters as a real date and
        // time, eight and six.
        QCOMPARE(offered.size(),
                 QString::fromStdString(s.start.File("zarnel-YYYYMMDD-HHMMSS.bin")).size());

        // The fixed seed gives the same bytes on each run, and the cast keeps the low eight bits
        // of each number drawn.
        std::mt19937 random(3);
        Bytes sent(100000);
        for (auto& byte : sent) {
            byte = static_cast<std::uint8_t>(random());
        }
        s.pty.Send(sent);
        // Both waits keep the event loop running. The first ends once the application has counted
        // all the bytes, the second once the pane has caught up: 100000 / 1024 = 97.66, shown as
        // 97.7 KiB.
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == sent.size(); }, 10000));
        QVERIFY(
            QTest::qWaitFor([&] { return pane->text() == "Capture: first.bin, 97.7 KiB"; }, 3000));
        QVERIFY(pane->isVisible());

        stop->trigger();
        QVERIFY(!s.frame().capture()->capturing());
        QVERIFY(!button->isChecked() && pane->isHidden() && start->isEnabled());
        // The file is read only after the stop, when the capture has to be complete on disk.
        QCOMPARE(testing::ReadBytes(path), sent);
        QVERIFY(told.messages.empty());
        // Where the bytes went, and how many.
        QCOMPARE(s.StatusMessage(),
                 "Capture stopped: 97.7 KiB written to " + QString::fromStdString(path));
    }

    // The capture's file deleted under it: the user is told at once, with
    // the bytes lost, and the capture ends instead of writing into nothing.
    void deletedCaptureFileIsToldWithTheBytesLost() {
        Session s;
        s.StartWithPortOpen();
        testing::RecordingMessageBox told;
        s.frame().capture()->SetMessageBox(&told);
        const std::string path = s.start.File("gone.bin");
        ChooseFile(s, path);
        s.frame().capture()->OnStartCapture();
        QVERIFY(s.frame().capture()->capturing());
        s.pty.Send(Bytes(3000, 0x55));
        // All 3000 bytes have to be in the file before it is deleted, because the message below
        // quotes that count exactly.
        QVERIFY(QTest::qWaitFor([&] { return s.frame().capture()->capture()->FileSize() == 3000; },
                                10000));
        // Unlinking removes only the name. A descriptor still open on the file goes on accepting
        // writes, so a failed write would not reveal the loss.
        QCOMPARE(::unlink(path.c_str()), 0);
        // These ten bytes arrive after the deletion and are not part of the 3000 the message
        // reports.
        s.pty.Send(Bytes(10, 0xAA));
        QVERIFY(QTest::qWaitFor([&] { return !told.messages.empty(); }, 10000));
        QVERIFY(!s.frame().capture()->capturing());
        QCOMPARE(told.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(told.messages[0].text),
                 QString::fromStdString("The capture " + path +
                                        " was deleted while it ran: the 3000 bytes written to it "
                                        "are lost. The capture was stopped."));
    }

    void notARegularFileIsRefusedWithAMessage() {
        Session s;
        QVERIFY(s.Start());
        testing::RecordingMessageBox told;
        s.frame().capture()->SetMessageBox(&told);
        const std::string fifo = s.start.File("pipe.bin");
        // The pipe exists and has an ordinary .bin name, so only its file type can get it refused.
        // A plain blocking open for writing would hang here, as nobody reads from the other end.
        QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
        ChooseFile(s, fifo);
        QAction* button = s.frame().capture()->toolbarAction();
        QVERIFY(s.frame().toolBar()->actions().contains(button));
        button->trigger();
        QVERIFY(!s.frame().capture()->capturing());
        // Triggering a checkable action flips its check mark before the handler runs, so a refused
        // start has to clear the mark again.
        QVERIFY(!button->isChecked());
        QCOMPARE(told.messages.size(), std::size_t{1});
        QVERIFY(QString::fromStdString(told.messages[0].text).contains("is not a regular file"));
    }
};

// The macro supplies main with an application object. The moc output is included below it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(CaptureWindowTest)
#include "capture_window_test.moc"
