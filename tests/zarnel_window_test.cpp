// The window on Qt's offscreen platform: menus, toolbar, status bar,
// caption, the status line, Copy All, Clear, closing, start-up and shutdown.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "display/logfontqt.h"
#include "display/zarnelview.h"
#include "support/appsession.h"
#include "support/fakedriver.h"
#include "support/hangwatch.h"
#include "support/holdingprocess.h"
#include "support/portlinktestaccess.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/tempdir.h"
#include "ui/fontcolordialog.h"
#include "ui/linecontrols.h"
#include "ui/mainframe.h"
#include "ui/terminationsignals.h"
#include "ui/zarnelapplication.h"

using namespace zarnel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs the whole program inside a test process and checks what a user would see or find on disk.
// Every test builds its own Session, starts it, drives the window through numbered actions, the
// view or the formatter, and compares texts, counters and pixels. Bytes sent through the session's
// pty are taken up by a worker thread, so results that depend on it are waited for rather than
// read at once. A settings file or help file must be in the start directory before Start. Tests of
// saving end with ExitInstance and then read Zarnel.cfg back.
constexpr char kDefaultDescription[] =
    "COM1;9600;8 bits;1 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;use DSR=no;use CTS=no";

using Session = testing::AppSession;

// Keeps the event loop turning while it polls, so timers, repaints and queued calls go on during
// the wait. It returns true as soon as the condition holds and false once the time is up, which is
// why callers wrap it in QVERIFY.
template <typename Condition>
bool WaitUntil(Condition condition, int timeoutMs = 5000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// Separators come out as "-", so a comparison with the list checks the grouping of the entries as
// well as their order.
QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QString("-") : action->text());
    }
    return texts;
}

// The name is matched against Qt's meta-object, so a class in a namespace needs its full name, as
// in "zarnel::CStarDialog". A subclass matches too, and with no modal dialog open the answer is
// false.
bool ModalIs(const char* className) {
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal->inherits(className);
}

// One step of opening dialogs: done once `ready` holds; `act` may run a
// modal dialog's own event loop, so it runs from an event of its own.
struct Step {
    std::function<bool()> ready;
    // Left empty in a step that only waits for a dialog to appear.
    std::function<void()> act;
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for the slot it is named after. A failed QVERIFY or QCOMPARE returns from the slot at once, so
// the checks that come first guard the lines after them.
class ZarnelWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void menusHoldTheCommandsInOrder() {
        Session s;
        QVERIFY(s.Start());
        const QList<QAction*> menus = s.frame().menuBar()->actions();
        // Has to come before the lookups below, which index the list up to 5.
        QCOMPARE(menus.size(), 6);
        QCOMPARE(menus[0]->text(), QString("&Main"));
        QCOMPARE(MenuTexts(menus[0]->menu()),
                 QStringList({"&Port settings", "&Screen Settings", "&Send", "-", "E&xit"}));
        QCOMPARE(menus[1]->text(), QString("&Edit"));
        QCOMPARE(MenuTexts(menus[1]->menu()),
                 QStringList({"Copy All", "Copy", "Select All", "-", "Find...", "Find Next",
                              "Find Previous", "-", "Highlight Rules..."}));
        // Copy All has no shortcut of its own; Ctrl+C belongs to Copy. The copy test further down
        // presses Ctrl+C with nothing selected and still expects every line.
        QVERIFY(menus[1]->menu()->actions()[0]->shortcut().isEmpty());
        QCOMPARE(menus[1]->menu()->actions()[1]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
        QCOMPARE(menus[1]->menu()->actions()[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_A));
        QCOMPARE(menus[2]->text(), QString("&View"));
        QCOMPARE(MenuTexts(menus[2]->menu()),
                 QStringList({"&Toolbar", "&Status Bar", "Clear", "-", "Follow New Data",
                              "Text Encoding", "Float Style", "Send Line", "Echo Sent Data",
                              "Show Characters Beside Units", "-", "Plot", "ANSI Colours"}));
        // Only the title of this menu is compared here, not its entries.
        QCOMPARE(menus[3]->text(), QString("&Line"));
        QCOMPARE(menus[4]->text(), QString("&Record"));
        QCOMPARE(
            MenuTexts(menus[4]->menu()),
            QStringList({"&Start Capture...", "S&top Capture", "-", "&Open Capture...",
                         "Show &Again in Current Format", "&Clear History", "-", "Show T&imestamps",
                         "Break Line After Si&lence", "Break Line After B&yte",
                              "Ti&mestamp Style"}));
        QCOMPARE(menus[5]->text(), QString("&Help"));
        QCOMPARE(MenuTexts(menus[5]->menu()), QStringList({"&About Zarnel...", "Zarnel HELP"}));
    }

    void toolbarHasItsButtonsWithTooltips() {
        Session s;
        QVERIFY(s.Start());
        QToolBar* bar = s.frame().toolBar();
        QCOMPARE(bar->iconSize(), QSize(32, 32));
        QStringList tips;
        QList<int> ids;
        for (QAction* action : bar->actions()) {
            tips << action->toolTip();
            // An action without data yields an invalid QVariant, whose toInt() is 0. That is how
            // the last two buttons come out as 0 in the list below.
            ids << action->data().toInt();
            QVERIFY(!action->icon().isNull());
        }
        // The five of old, then the capture's and the plot's buttons, which
        // have no number.
        QCOMPARE(ids, QList<int>({146, 142, 138, 147, 57664, 0, 0}));
        // The last tooltip depends on the build. ZARNEL_HAVE_PLOT is used as a value here, so it
        // must be defined as a number even when there is no plot.
        QCOMPARE(tips,
                 QStringList({"COM Port settings", "Screen settings", "Send data", "Clear screen",
                              "About", "Start or stop capture",
                              ZARNEL_HAVE_PLOT ? "Plot"
                                               : "This build of Zarnel has no plot (QCustomPlot "
                                                 "was not found)"}));
        QVERIFY(bar->isMovable());
        QVERIFY(bar->isFloatable());
        QCOMPARE(bar->allowedAreas(), Qt::AllToolBarAreas);
    }

    void statusBarShowsPromptsAndReady() {
        Session s;
        QVERIFY(s.Start());
        // The pane is found by its object name, so renaming it in the window breaks this lookup.
        auto* ready = s.frame().statusBar()->findChild<QLabel*>("readyPane");
        QVERIFY(ready != nullptr);
        QCOMPARE(ready->text(), QString("Ready"));
        // "Ready" stands in a label of its own, while the message that prompts are written to
        // starts out empty.
        QVERIFY(s.StatusMessage().isEmpty());

        // The pointer on the fourth button.
        QWidget* clearButton = s.frame().toolBar()->widgetForAction(s.frame().Action(147));
        QVERIFY(clearButton != nullptr);
        // The pointer can only enter a button of a window that is already on the screen, so the
        // mouse moves after this wait.
        QVERIFY(QTest::qWaitForWindowExposed(&s.frame()));
        QTest::mouseMove(clearButton, clearButton->rect().center());
        // The hover prompt arrives through events and has to be waited for. showStatusText below
        // sends its event directly, so its result can be compared on the next line.
        QVERIFY(WaitUntil([&] { return s.StatusMessage() == "Clear screen"; }));

        // A highlighted item with no prompt clears the pane.
        s.frame().Action(139)->showStatusText(&s.frame());
        QVERIFY(s.StatusMessage().trimmed().isEmpty());
        // Together with the check above, this asks for a message made of blanks only: " " passes
        // both, "" fails here.
        QVERIFY2(!s.StatusMessage().isEmpty(), "the pane must not fall back to Ready");

        s.frame().Action(146)->showStatusText(&s.frame());
        QCOMPARE(s.StatusMessage(), QString("Configure your COM Port settings"));

        for (int pane : {59137, 59138, 59139}) {
            QVERIFY(s.frame().indicator(pane) != nullptr);
            QVERIFY(s.frame().indicator(pane)->text().isEmpty());  // no X11 here
        }
    }

    void viewMenuTogglesTheBars() {
        Session s;
        QVERIFY(s.Start());
        // The two bars are reached by the numbers of their View menu entries, and the same action
        // both shows the state as a check mark and changes it.
        QAction* toolbar = s.frame().Action(59392);
        QAction* statusBar = s.frame().Action(59393);
        QVERIFY(toolbar->isCheckable() && toolbar->isChecked());
        QVERIFY(statusBar->isCheckable() && statusBar->isChecked());

        toolbar->trigger();
        QVERIFY(!s.frame().toolBar()->isVisible());
        QVERIFY(!toolbar->isChecked());
        toolbar->trigger();
        QVERIFY(s.frame().toolBar()->isVisible());
        QVERIFY(toolbar->isChecked());
        // Hiding and showing the bar must neither drop nor double its buttons; seven is the number
        // the toolbar test lists.
        QCOMPARE(s.frame().toolBar()->actions().size(), 7);

        statusBar->trigger();
        QVERIFY(!s.frame().statusBar()->isVisible());
        statusBar->trigger();
        QVERIFY(s.frame().statusBar()->isVisible());
        QVERIFY(statusBar->isChecked());
    }

    void captionShowsThePortDescription() {
        Session s;
        QVERIFY(s.Start());
        QCOMPARE(s.frame().windowTitle(), QString("Zarnel - ") + kDefaultDescription);
        // The index counts from zero, so 2 reads as COM3. BuildPortDescription then carries the
        // changed setting into the caption.
        s.app().settings.portIndex = 2;
        s.shell->BuildPortDescription();
        QVERIFY(s.frame().windowTitle().startsWith("Zarnel - COM3;"));
    }

    void statusLineWhileOpenAndAfterAFailure() {
        {
            Session s;
            QVERIFY(s.Start());
            // The port is opened on the worker thread, so Start can return before it is open.
            QVERIFY(WaitUntil([&] { return s.app().portOpen.load(); }));
            QCOMPARE(s.view().StatusLineText(), QString("Bytes Read 0 / Write 0"));
            s.pty.Send({1, 2, 3});
            QVERIFY(
                WaitUntil([&] { return s.view().StatusLineText() == "Bytes Read 3 / Write 0"; }));
            // An overnight session at a megabaud passes 2^32 and 2^31.
            s.app().bytesRead = 5000000000u;
            s.app().bytesWritten = (std::uint64_t{1} << 32) + 7;
            QCOMPARE(s.view().StatusLineText(),
                     QString("Bytes Read 5000000000 / Write 4294967303"));
            // One more byte goes through the worker, which shows that counting, and not only the
            // display, carries on above 32 bits.
            s.pty.Send({1});
            QVERIFY(WaitUntil([&] {
                return s.view().StatusLineText() == "Bytes Read 5000000001 / Write 4294967303";
            }));
        }
        {
            // With false the session has no port to open, so the status line gives the system's
            // error text in place of the counters.
            Session s(false);
            QVERIFY(s.Start());
            QVERIFY(WaitUntil([&] {
                return s.view().StatusLineText() == "Open Port FAILED !No such file or directory";
            }));
        }
    }

    // Another program that opens the port while nothing arrives is named
    // in the status line as the check finds it, not at the next byte: the
    // window shows what a full paint draws. Drawn in DejaVu Sans Mono.
    void holderNoticeIsDrawnWithoutAByte() {
        Session s;
        MonitorSettings settings;
        settings.font.setLfFaceName("DejaVu Sans Mono");
        const auto image = settings.Encode();
        // Written before the start, so that the window comes up with this font already loaded from
        // the file.
        testing::WriteBytes(s.start.File("Zarnel.cfg"), {image.begin(), image.end()});
        s.StartWithPortOpen();
        QVERIFY(QTest::qWaitForWindowExposed(&s.frame()));
        QWidget* viewport = s.view().viewport();
        // Only the strip at the top that holds the status line is compared; the rest of the view
        // plays no part.
        const int band = s.app().settings.font.DrawnHeight();
        // Reads the pixels already on the screen without asking for a repaint. grabWindow counts
        // from the window's corner, so the viewport's origin is mapped to the frame first.
        const auto shown = [&] {
            const QPoint at = viewport->mapTo(&s.frame(), QPoint(0, 0));
            return s.frame()
                .screen()
                ->grabWindow(s.frame().winId(), at.x(), at.y(), viewport->width(), band)
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        // grab() renders the widget afresh, so it shows what the strip ought to look like even if
        // the screen has not been updated. Both images are converted to one pixel format so that
        // they can be compared directly.
        const auto fullPaint = [&] {
            return viewport->grab(QRect(0, 0, viewport->width(), band))
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        QVERIFY(WaitUntil([&] { return s.view().StatusLineText() == "Bytes Read 0 / Write 0"; }));
        // The first paint has to settle before the reference image is taken; otherwise a late
        // start-up paint could pass for the change waited for below.
        QVERIFY(WaitUntil([&] { return shown() == fullPaint(); }));
        const QImage before = shown();

        testing::HoldingProcess holder(s.pty.slavePath());
        QVERIFY(holder.Ready());
        s.shell->link().CheckPortHolders(true);  // what the timer does every 10 s
        // The text changes within the call, so it is compared without waiting. The screen follows
        // with a later paint event, hence the wait after it.
        QVERIFY(s.view().StatusLineText().endsWith(
            QString(" - COM1 is also open in PID %1 (sleep)").arg(holder.pid())));
        QVERIFY(WaitUntil([&] { return shown() != before; }));
        // A change alone is not enough: a partial repaint would differ from the old image and
        // still fail to match the full one.
        QCOMPARE(shown(), fullPaint());
        // Confirms that no byte arrived which could have caused the repaint.
        QCOMPARE(s.app().bytesRead.load(), std::uint64_t{0});
    }

    void copyAllPutsEveryLineWithCrLf() {
        Session s;
        QVERIFY(s.Start());
        // With no lines yet, copying has to leave the clipboard text empty.
        s.view().OnCopyAll();
        QCOMPARE(QApplication::clipboard()->text(), QString());

        s.app().settings.columns = 0;  // TEXT, lines end at a carriage return
        // Byte 13 ends the line "AB", and 10 leaves nothing in the copied text. "CD" has no ending
        // of its own but is still copied and gets CR LF like a finished line.
        for (const std::uint8_t b : std::vector<std::uint8_t>{'A', 'B', 13, 10, 'C', 'D'}) {
            s.view().formatter().AddByte(b);
        }
        // Ctrl+C anywhere in the window.
        QApplication::setActiveWindow(&s.frame());
        // Qt delivers a shortcut only in the active window, so the key press has to wait for the
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&s.frame()));
        QTest::keyClick(&s.view(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), QString("AB\r\nCD\r\n"));
    }

    void clearZeroesTheCountersWhileBytesArrive() {
        Session s;
        s.app().settings.formatIndex = 1;
        QVERIFY(s.Start());
        QVERIFY(WaitUntil([&] { return s.app().portOpen.load(); }));
        // Shared with the device thread, hence atomic.
        std::atomic<bool> stop{false};
        std::thread device([&] {
            while (!stop) {
                s.pty.Send(std::vector<std::uint8_t>(64, 0x41));
                std::this_thread::sleep_for(1ms);
            }
        });
        // The count must first pass 5000, about 79 sends of 64 bytes. Only then does a value below
        // 5000 after Clear show that the counter was set back.
        QVERIFY(WaitUntil([&] { return s.app().bytesRead.load() > 5000u; }));
        s.frame().Action(147)->trigger();
        const std::uint64_t afterClear = s.app().bytesRead.load();
        // Compared with a bound and not with zero, because the worker may count new bytes between
        // the trigger and the read.
        QVERIFY(afterClear < 5000u);
        {
            // The worker adds lines while this thread reads them, so the list is looked at only
            // under the lock. The inner scope releases it before the device thread is joined.
            auto lock = s.view().formatter().LockLines();
            QVERIFY(s.view().formatter().Lines().size() <= 8);
        }
        stop = true;
        // The thread uses the session's pty and the stop flag by reference, so it must end before
        // either goes out of scope.
        device.join();
    }

    void closingStopsTheWorkerPromptly_data() {
        QTest::addColumn<bool>("portPresent");
        QTest::newRow("while the port is retried") << false;
        QTest::newRow("while a read is pending") << true;
    }
    void closingStopsTheWorkerPromptly() {
        QFETCH(bool, portPresent);
        Session s(portPresent);
        QVERIFY(s.Start());
        // Either outcome will do: the port is open, or the first attempt has failed and left its
        // status text. Both mean the worker has got going.
        QVERIFY(
            WaitUntil([&] { return s.app().portOpen.load() || !s.app().StatusText().empty(); }));
        if (!portPresent) {
            s.app().RequestReconnect();  // retried every pause from now on
        }
        // Back in its pause or its read wait once it has taken a wake-up.
        PortLink& link = s.shell->link();
        link.Wake();
        QVERIFY(WaitUntil([&] { return !PortLinkTestAccess::WakePending(link); }));
        // A worker left to wait out its pause takes the whole of it; a woken
        // one is done long before, with room for a loaded machine. The
        // settings are saved after, outside the time taken.
        const auto start = std::chrono::steady_clock::now();
        s.frame().close();
        // Called by hand after close(), so that stopping the worker falls within the time
        // measured.
        s.view().OnDestroy();
        const auto took = std::chrono::steady_clock::now() - start;
        // The limit is four fifths of the retry pause: a pause of 1000 ms would allow 800 ms.
        // Multiplying before dividing keeps the integer result exact to the millisecond.
        QVERIFY(took < std::chrono::milliseconds(PortLink::kRetryPauseMs * 4 / 5));
        s.shell->ExitInstance();
        QVERIFY(s.app().view.load() == nullptr);
        // No worker is left to take a unit afterwards.
        QVERIFY(!PortLinkTestAccess::HasWorker(link));
        // The count is taken after the shutdown, so bytes sent from here on must leave it
        // unchanged.
        const std::uint64_t read = s.app().bytesRead.load();
        if (portPresent) {
            s.pty.Send({1, 2, 3});
            QCOMPARE(s.app().bytesRead.load(), read);
        }
    }

    void startWithoutConfigurationFile() {
        Session s;
        // Starts as true so that the check below also fails if the message box was never shown and
        // the callback never ran.
        bool windowExistedAtWarning = true;
        // Runs at the moment the box is shown, which catches the state of the program during Start
        // instead of after it.
        s.messages.onShow = [&] { windowExistedAtWarning = s.shell->mainFrame() != nullptr; };
        QVERIFY(s.Start());
        QCOMPARE(s.messages.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(s.messages.messages[0].text),
                 QString("Configuration file not found !"));
        QVERIFY(!windowExistedAtWarning);
        s.shell->ExitInstance();
        QCOMPARE(fs::file_size(s.start.File("Zarnel.cfg")), std::uintmax_t{132});
        // Still the one message from the start, so creating the file on exit brought up no further
        // box.
        QCOMPARE(s.messages.messages.size(), std::size_t{1});
    }

    void startDirectoryServesFileAndHelpAfterTheCurrentDirectoryChanged() {
        Session s;
        testing::WriteBytes(s.start.File("help.html"), {'<', 'p', '>'});
        QVERIFY(s.Start());
        testing::TempDir elsewhere;
        // The current directory belongs to the whole process, so from here on a relative path
        // would lead to the other directory.
        fs::current_path(elsewhere.path());
        s.frame().Action(139)->trigger();
        QCOMPARE(s.opened.size(), std::size_t{1});
        QCOMPARE(s.opened[0], QString::fromStdString(s.start.File("help.html")));
        s.shell->ExitInstance();
        QVERIFY(fs::exists(s.start.File("Zarnel.cfg")));
        QVERIFY(!fs::exists(elsewhere.File("Zarnel.cfg")));
    }

    // A damaged settings file with every index outside its range: the
    // program starts, shows and handles bytes without reading past any
    // table, and writes the file back exactly as it found it.
    void everyIndexOutOfRangeAtOnce() {
        Session s;
        // Fields not listed below stay zero.
        std::vector<std::uint8_t> file(132, 0);
        // Writes the value in four bytes, lowest first: 25 becomes 19 00 00 00 and -1 becomes FF
        // FF FF FF. The cast to unsigned comes before the shift so that negative values give their
        // plain bit pattern.
        const auto put = [&](std::size_t offset, std::int32_t value) {
            for (int i = 0; i < 4; ++i) {
                file[offset + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
            }
        };
        const std::pair<std::size_t, std::int32_t> fields[] = {
            {0, 8},  {4, 25}, {8, -1},         {12, 3},   {16, 5},   {20, 9},   {24, -5}, {28, 3},
            {32, 3}, {36, 4}, {40, -70000000}, {112, -3}, {116, -2}, {120, 77}, {124, 9}, {128, 5}};
        for (const auto& [offset, value] : fields) {
            put(offset, value);
        }
        testing::WriteBytes(s.start.File("Zarnel.cfg"), file);
        QVERIFY(s.Start());
        QVERIFY(s.messages.messages.empty());
        // Settings with no table entry show as "?" in the caption instead of being looked up.
        QVERIFY(s.frame().windowTitle().startsWith("Zarnel - COM?;?;4 bits;? stop;PARITY=?"));
        QVERIFY(WaitUntil([&] { return !s.app().StatusText().empty(); }));
        QCOMPARE(s.view().StatusLineText(), QString("Open Port FAILED !No such device"));
        for (int i = 0; i < 100; ++i) {
            s.view().formatter().AddByte(static_cast<std::uint8_t>(i));
        }
        s.view().UpdateGeometry();
        // Rendering to an image runs the paint code at once, without waiting for a paint event.
        s.view().viewport()->grab();  // paints
        s.view().OnCopyAll();
        QCOMPARE(QApplication::clipboard()->text(), QString("Unknown Format\r\n"));
        s.shell->ExitInstance();
        // Replacement values used for display must not find their way into the stored settings, or
        // the bytes would differ here.
        QCOMPARE(testing::ReadBytes(s.start.File("Zarnel.cfg")), file);
    }

    void terminationSignalEndsTheProgramWhateverIsOpen_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("open");
        const std::pair<int, const char*> kSignals[] = {
            {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
        // Three signals with seven situations each give 21 rows.
        for (const auto& [number, name] : kSignals) {
            for (const char* open : {"nothing", "Send", "Send message box", "Port Settings",
                                     "Screen Settings", "font dialog", "About"}) {
                QTest::addRow("%s, %s", name, open) << number << QString(open);
            }
        }
    }
    // The program's own loop runs here as in main(): the signal must end
    // it (not only the innermost dialog), and the shutdown then saves.
    void terminationSignalEndsTheProgramWhateverIsOpen() {
        QFETCH(int, signal);
        QFETCH(QString, open);
        // Must be in place before the signal is raised, since the default action of these three
        // signals would kill the test process.
        CloseWindowsOnTerminationSignals();
        Session s;
        QVERIFY(s.Start());
        s.app().settings.rows = 5;  // a change only a save can carry to the file

        // Builds an action for a step. The id is captured by value because the parameter is gone
        // by the time the step runs; the session outlives the steps and is captured by reference.
        const auto trigger = [&s](int id) { return [&s, id] { s.frame().Action(id)->trigger(); }; };
        const auto always = [] { return true; };
        // The Send dialog is looked up by object name and not as the active modal widget.
        // Visibility is checked as well, because the object may exist without being shown.
        const auto sendShown = [&s] {
            auto* send = s.frame().findChild<QWidget*>("sendDialog");
            return send != nullptr && send->isVisible();
        };
        // Stays empty for "nothing", so the signal is then raised on the first tick.
        std::vector<Step> steps;
        if (open == "Send") {
            steps = {{always, trigger(138)}, {sendShown, [] {}}};
        } else if (open == "Send message box") {
            steps = {{always, trigger(138)},
                     {sendShown,
                      [&s] {
                          s.frame()
                              .findChild<QWidget*>("sendDialog")
                              ->findChild<QPushButton*>("ok")
                              ->click();  // nothing to send: a message box
                      }},
                     {[] { return ModalIs("QMessageBox"); }, [] {}}};
        } else if (open == "Port Settings") {
            steps = {{always, trigger(146)},
                     {[] { return ModalIs("zarnel::CStarDialog"); }, [] {}}};
        } else if (open == "Screen Settings" || open == "font dialog") {
            steps = {{always, trigger(142)},
                     {[] { return ModalIs("zarnel::CSettingsDialog"); }, [] {}}};
            if (open == "font dialog") {
                // The settings dialog is the active modal widget here, because the step before
                // waited for it; the font dialog then opens on top of it.
                steps.push_back({always, [] {
                                     QApplication::activeModalWidget()
                                         ->findChild<QPushButton*>("fontButton")
                                         ->click();
                                 }});
                steps.push_back({[] { return ModalIs("zarnel::FontColorDialog"); }, [] {}});
            }
        } else if (open == "About") {
            steps = {{always, trigger(57664)},
                     {[] { return ModalIs("zarnel::CAboutDialog"); }, [] {}}};
        }

        std::size_t next = 0;
        bool raised = false;
        QTimer driver;
        // Each tick handles at most one step. For "About", one tick queues the trigger, a later
        // one sees the dialog, and the next raises the signal. The index moves on when the action
        // is queued, not when it returns, so the driver can go on while an action is still inside
        // a dialog's loop.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (next < steps.size()) {
                if (steps[next].ready()) {
                    QTimer::singleShot(0, steps[next++].act);
                }
            } else if (!raised) {
                // Set before raising, so that later ticks do not send the signal again.
                raised = true;
                ::raise(signal);
            }
        });
        driver.start(20);
        // Only a program that did not end meets this.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // Exit code 1 sets this way out apart from the 0 expected of a normal end.
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(10000);
        const int result = QApplication::exec();
        driver.stop();
        watchdog.stop();
        // A loop that ended early for some other reason could also return 0; this shows that the
        // signal was really sent.
        QVERIFY(raised);
        QCOMPARE(result, 0);
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        s.shell->ExitInstance();
        const auto saved = testing::ReadBytes(s.start.File("Zarnel.cfg"));
        QCOMPARE(saved.size(), std::size_t{132});
        // Offset 116 holds the lowest byte of the row count, which is enough for a value of 5.
        // Widening it to int makes a failure print a number and not a character.
        QCOMPARE(int{saved[116]}, 5);  // rows
    }

    // A break that waits for output the line never takes (flow control
    // holds it for good): a termination signal still ends the program, and
    // the shutdown saves the settings.
    void terminationSignalDuringAStalledBreakSaves() {
        CloseWindowsOnTerminationSignals();
        // Declared before the session that uses it, so it is destroyed after it.
        testing::FakeDriver driver;
        driver.stuckOutput = 4096;
        Session s(true, driver);
        QVERIFY(s.Start());
        QVERIFY(WaitUntil([&] { return s.app().portOpen.load(); }));
        s.app().settings.rows = 5;  // a change only a save can carry to the file
        // The baseline for the wait below: from 4 looks, say, the count must reach 7. Repeated
        // looks show that the break is really waiting for the output.
        const int looksBefore = driver.outputLooks.load();
        s.frame().lineControls()->breakAction()->trigger();
        QVERIFY(WaitUntil([&] { return driver.outputLooks.load() > looksBefore + 2; }));

        // Queued, so that the signal is raised from inside the loop started below and not before
        // it runs.
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        // Only a program that did not end meets this.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(10000);
        const int result = QApplication::exec();
        watchdog.stop();
        QCOMPARE(result, 0);
        {
            // The scope limits the watch to the shutdown itself, leaving out the reading of the
            // file.
            const testing::HangWatch watch("the shutdown", 10s);
            s.shell->ExitInstance();
        }
        const auto saved = testing::ReadBytes(s.start.File("Zarnel.cfg"));
        QCOMPARE(saved.size(), std::size_t{132});
        QCOMPARE(int{saved[116]}, 5);  // rows
    }

    void damagedFontHeightIsDrawnWithinReach_data() {
        // The stored height is positive for a cell and negative for a character. Drawn sizes are
        // held between 6 and 200 pixels: 5000 gives 200, -2 gives 6, and -13 stays 13. The most
        // negative int has no positive counterpart in its own type, so it gets a row to itself.
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("drawn");
        QTest::newRow("most negative") << int{INT32_MIN} << 200;
        QTest::newRow("huge character height") << -70000000 << 200;
        QTest::newRow("huge cell height") << 5000 << 200;
        QTest::newRow("zero") << 0 << 6;
        QTest::newRow("tiny") << -2 << 6;
        QTest::newRow("ordinary") << -13 << 13;
    }
    // A random file must still give a window whose status line can be read;
    // the stored height is not rewritten, so the file comes back unchanged.
    void damagedFontHeightIsDrawnWithinReach() {
        QFETCH(int, stored);
        QFETCH(int, drawn);
        Session s;
        MonitorSettings settings;
        settings.font.setLfHeight(stored);
        settings.columns = 0;  // TEXT lines, ended by the carriage returns below
        const auto image = settings.Encode();
        const std::vector<std::uint8_t> file(image.begin(), image.end());
        testing::WriteBytes(s.start.File("Zarnel.cfg"), file);
        QVERIFY(s.Start());
        // A cell is what a line takes, a character height the font's size.
        const QFont font = FontFromLogFont(s.app().settings.font);
        const int step = LineStepFor(s.app().settings.font, MeasureTextRows(font));
        // Zero goes to the other branch and is checked as a font size, like the negative heights.
        if (stored > 0) {
            QCOMPARE(step, drawn);
        } else {
            QCOMPARE(font.pixelSize(), drawn);
        }
        // Twenty short lines are more than the view keeps, so the limit below also checks that
        // older ones are dropped.
        for (int i = 0; i < 20; ++i) {
            for (const std::uint8_t b : {'x', '\r'}) {
                s.view().formatter().AddByte(b);
            }
        }
        s.view().UpdateGeometry();
        // The eight rows kept and the status line, one step each.
        QVERIFY(s.view().verticalScrollBar()->maximum() <= 9 * step);
        s.view().viewport()->grab();
        s.shell->ExitInstance();
        QCOMPARE(testing::ReadBytes(s.start.File("Zarnel.cfg")), file);
    }
};

// Supplies main() with the one QApplication that all the tests share. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(ZarnelWindowTest)
#include "zarnel_window_test.moc"
