// The Line menu and the line panes of the running program, on Qt's
// offscreen platform, with COM1 leading to a pseudo-terminal.
#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "core/linestate.h"
#include "core/syserror.h"
#include "display/zarnelview.h"
#include "serial/portlink.h"
#include "support/appsession.h"
#include "support/fakedriver.h"
#include "support/loopbackpeer.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/tempdir.h"
#include "ui/inisettings.h"
#include "ui/linecontrols.h"
#include "ui/mainframe.h"

using namespace zarnel;

namespace {

using Session = testing::AppSession;

std::string FileText(const std::string& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

QLabel* Pane(Session& s, const char* name) {
    return s.frame().findChild<QLabel*>(name);
}

// Stops the worker before the objects it reaches go.
struct StopWorkerFirst {
    PortLink& link;
    ~StopWorkerFirst() { link.Stop(); }
};

}  // namespace

class LineControlsTest : public QObject {
    Q_OBJECT

  private slots:
    void lineMenuSitsBetweenViewAndRecord() {
        Session s;
        QVERIFY(s.Start());
        QStringList titles;
        for (QAction* menu : s.frame().menuBar()->actions()) {
            titles << menu->text();
        }
        QCOMPARE(titles, QStringList({"&Main", "&Edit", "&View", "&Line", "&Record", "&Help"}));
        QStringList items;
        for (QAction* action : s.frame().menuBar()->actions()[3]->menu()->actions()) {
            items << (action->isSeparator() ? QString("-") : action->text());
        }
        QCOMPARE(items, QStringList({"DTR", "RTS", "-", "Send Break", "Pulse DTR", "Pulse RTS"}));
    }

    // DTR and RTS are the user's to set only in the manual modes.
    void itemsFollowTheStoredModes_data() {
        QTest::addColumn<int>("dtrMode");
        QTest::addColumn<int>("rtsMode");
        QTest::addColumn<bool>("dtrEnabled");
        QTest::addColumn<bool>("dtrTicked");
        QTest::addColumn<bool>("rtsEnabled");
        QTest::addColumn<bool>("rtsTicked");
        QTest::newRow("disable/disable") << 0 << 0 << true << false << true << false;
        QTest::newRow("enable/enable") << 1 << 1 << true << true << true << true;
        QTest::newRow("handshake/handshake") << 2 << 2 << false << false << false << false;
        QTest::newRow("enable/toggle") << 1 << 3 << true << true << false << false;
        QTest::newRow("handshake/enable") << 2 << 1 << false << false << true << true;
    }
    void itemsFollowTheStoredModes() {
        QFETCH(int, dtrMode);
        QFETCH(int, rtsMode);
        QFETCH(bool, dtrEnabled);
        QFETCH(bool, dtrTicked);
        QFETCH(bool, rtsEnabled);
        QFETCH(bool, rtsTicked);
        Session s;
        s.app().settings.dtrControlIndex = dtrMode;
        s.app().settings.rtsControlIndex = rtsMode;
        QVERIFY(s.Start());
        LineControls& line = *s.frame().lineControls();
        QCOMPARE(line.dtrAction()->isEnabled(), dtrEnabled);
        QCOMPARE(line.dtrAction()->isChecked(), dtrTicked);
        QCOMPARE(line.pulseDtrAction()->isEnabled(), dtrEnabled);
        QCOMPARE(line.rtsAction()->isEnabled(), rtsEnabled);
        QCOMPARE(line.rtsAction()->isChecked(), rtsTicked);
        QCOMPARE(line.pulseRtsAction()->isEnabled(), rtsEnabled);
        QVERIFY(line.breakAction()->isEnabled());
        // Ticking what is greyed (a shortcut would) changes nothing.
        if (!dtrEnabled) {
            line.dtrAction()->setChecked(true);
            QCOMPARE(s.app().settings.dtrControlIndex.get(), dtrMode);
        }
    }

    // A pseudo-terminal has no modem lines: a DTR or RTS request is
    // refused, said at once with the system's text, and a refused tick
    // leaves the tick, the stored mode and the caption as they were. The
    // port stays open and the bytes go on.
    void refusedRequestIsToldAndChangesNothing_data() {
        QTest::addColumn<QString>("item");
        QTest::newRow("DTR") << "dtrLine";
        QTest::newRow("RTS") << "rtsLine";
        QTest::newRow("Pulse DTR") << "pulseDtr";
        QTest::newRow("Pulse RTS") << "pulseRts";
    }
    void refusedRequestIsToldAndChangesNothing() {
        QFETCH(QString, item);
        Session s;
        s.StartWithPortOpen();
        testing::RecordingMessageBox told;
        LineControls& line = *s.frame().lineControls();
        line.SetMessageBox(&told);
        s.pty.Send({'a', 'b'});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 2u; }, 5000));
        const QString caption = s.frame().windowTitle();
        QVERIFY(caption.contains(";DTR=DISABLE;RTS=DISABLE;"));

        s.frame().findChild<QAction*>(item)->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !told.messages.empty(); }, 5000));
        QCOMPARE(told.messages.size(), std::size_t{1});
        QCOMPARE(told.messages[0].text,
                 std::string("Line control FAILED !Inappropriate ioctl for device"));
        QCOMPARE(told.messages[0].caption, std::string("Zarnel"));
        QCOMPARE(s.app().settings.dtrControlIndex.get(), 0);
        QCOMPARE(s.app().settings.rtsControlIndex.get(), 0);
        QVERIFY(!line.dtrAction()->isChecked());
        QVERIFY(!line.rtsAction()->isChecked());
        QCOMPARE(s.frame().windowTitle(), caption);

        QVERIFY(!s.app().reconnectRequested.load());
        s.pty.Send({'c'});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 3u; }, 5000));
        QCOMPARE(told.messages.size(), std::size_t{1});
    }

    // With a driver that takes or refuses each change of DTR: a taken tick
    // is the stored mode at once; a refused one goes back to the level the
    // line really has (the open's, or the last one taken) and says why.
    void tickFollowsWhatTheDeviceDid_data() {
        QTest::addColumn<QList<int>>("refusals");  // per tick: errno, 0 when taken
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("told");
        QTest::newRow("taken") << QList<int>{0} << 1 << 0;
        QTest::newRow("refused") << QList<int>{EIO} << 0 << 1;
        QTest::newRow("taken, then refused") << QList<int>{0, EIO} << 1 << 1;
        QTest::newRow("refused twice") << QList<int>{EIO, EPERM} << 0 << 2;
    }
    void tickFollowsWhatTheDeviceDid() {
        QFETCH(QList<int>, refusals);
        QFETCH(int, mode);
        QFETCH(int, told);
        testing::PortMap map;
        testing::PseudoTerminal pty;
        map.Map("COM1", pty.slavePath());
        testing::RecordingMessageBox appMessages;
        CZarnelApp app(appMessages);
        testing::FakeDriver driver;
        PortLink link(app, driver);
        LineControls line(app, link);
        StopWorkerFirst stop{link};
        testing::RecordingMessageBox messages;
        line.SetMessageBox(&messages);
        QMenuBar bar;
        line.AddMenu(&bar);
        link.Start();
        QVERIFY(QTest::qWaitFor([&] { return app.portOpen.load(); }, 5000));
        static_cast<void>(driver.TakeCalls());

        std::vector<std::string> texts;
        for (const int refusal : refusals) {
            driver.refuseOutputLines = refusal;
            const bool on = !line.dtrAction()->isChecked();
            line.dtrAction()->trigger();
            // The worker tried the level the tick asked for.
            std::vector<std::string> calls;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (std::string& call : driver.TakeCalls()) {
                        calls.push_back(std::move(call));
                    }
                    return !calls.empty();
                },
                5000));
            QCOMPARE(calls, std::vector<std::string>{on ? "DTR+" : "DTR-"});
            if (refusal != 0) {
                texts.push_back("Line control FAILED !" + SystemErrorText(refusal));
                QVERIFY(QTest::qWaitFor([&] { return messages.messages.size() == texts.size(); },
                                        5000));
            }
        }
        QCOMPARE(app.settings.dtrControlIndex.get(), mode);
        QCOMPARE(line.dtrAction()->isChecked(), mode == 1);
        QCOMPARE(static_cast<int>(messages.messages.size()), told);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            QCOMPARE(messages.messages[i].text, texts[i]);
        }
        QVERIFY(appMessages.messages.empty());
    }

    // On a pseudo-terminal, which has no modem lines: greyed panes, no
    // error pane, no error text, and a break (which it takes) does no harm.
    void pseudoTerminalShowsGreyedPanesAndNoError() {
        Session s;
        s.StartWithPortOpen();
        testing::RecordingMessageBox told;
        LineControls& line = *s.frame().lineControls();
        line.SetMessageBox(&told);
        line.breakAction()->trigger();
        s.pty.Send({'x'});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 1u; }, 5000));
        for (const char* name : {"ctsPane", "dsrPane", "dcdPane", "riPane"}) {
            QLabel* pane = Pane(s, name);
            QVERIFY2(pane != nullptr, name);
            QVERIFY2(!pane->isEnabled(), name);
            QVERIFY2(!pane->font().bold(), name);
        }
        QVERIFY(Pane(s, "errorPane")->isHidden());
        QVERIFY(s.app().StatusText().empty());
        QVERIFY(s.StatusMessage().isEmpty());
        QVERIFY(told.messages.empty());
    }

    // A raw TCP port carries the bytes only: every Line item is greyed and
    // the panes say why, while the bytes flow; back on a device the items
    // come back.
    void rawTcpPortGreysTheLineItems() {
        testing::LoopbackPeer peer;
        Session s;
        s.map.Map("COM1", "tcp://127.0.0.1:" + std::to_string(peer.port()));
        s.StartWithPortOpen();
        LineControls& line = *s.frame().lineControls();
        QAction* const items[] = {line.dtrAction(), line.rtsAction(), line.breakAction(),
                                  line.pulseDtrAction(), line.pulseRtsAction()};
        QVERIFY(QTest::qWaitFor([&] { return !line.breakAction()->isEnabled(); }, 5000));
        for (QAction* item : items) {
            QVERIFY2(!item->isEnabled(), qPrintable(item->text()));
        }
        for (const char* name : {"ctsPane", "dsrPane", "dcdPane", "riPane"}) {
            QVERIFY2(!Pane(s, name)->isEnabled(), name);
            QCOMPARE(Pane(s, name)->toolTip(),
                     QString("A raw TCP port carries the bytes only, not the modem lines"));
        }
        // The port is open once the kernel took the connection; the peer's
        // thread may not have accepted it yet.
        QVERIFY(QTest::qWaitFor([&] { return peer.Connections() == 1; }, 5000));
        QVERIFY(peer.Send({'o', 'k'}));
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 2u; }, 5000));

        s.map.Map("COM1", s.pty.slavePath());
        s.shell->SetDialogRunner([](QDialog& d) {
            d.accept();
            return d.result();
        });
        s.shell->OnPortSettings();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return Pane(s, "ctsPane")->toolTip() ==
                       QString("This device does not report its modem lines");
            },
            5000));
        for (QAction* item : items) {
            QVERIFY2(item->isEnabled(), qPrintable(item->text()));
        }
    }

    // What the worker publishes, as the panes show it: a lit line in bold,
    // the error count with its breakdown, an update only for a change.
    void panesShowWhatTheWorkerPublishes() {
        Session s;
        s.StartWithPortOpen();
        LineControls& line = *s.frame().lineControls();
        LineState& state = s.app().line;

        const int updatesBefore = line.paneUpdates();
        state.PublishLines(LineState::kReported | LineState::kCts | LineState::kDcd);
        QVERIFY(QTest::qWaitFor([&] { return line.paneUpdates() == updatesBefore + 1; }, 5000));
        QVERIFY(Pane(s, "ctsPane")->isEnabled() && Pane(s, "ctsPane")->font().bold());
        QVERIFY(Pane(s, "dsrPane")->isEnabled() && !Pane(s, "dsrPane")->font().bold());
        QVERIFY(Pane(s, "dcdPane")->font().bold());
        QVERIFY(!Pane(s, "riPane")->font().bold());
        state.PublishLines(LineState::kReported | LineState::kCts | LineState::kDcd);
        // An update would be a posted call by now; there is none to deliver.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(line.paneUpdates(), updatesBefore + 1);

        state.PublishErrors({2, 0, 1, 0, 3}, true);
        QVERIFY(QTest::qWaitFor([&] { return !Pane(s, "errorPane")->isHidden(); }, 5000));
        QCOMPARE(Pane(s, "errorPane")->text(), QString("Errors 6"));
        const QString tip = Pane(s, "errorPane")->toolTip();
        QVERIFY(tip.contains("Framing errors: 2"));
        QVERIFY(tip.contains("Overruns: 1"));
        QVERIFY(tip.contains("Breaks received: 3"));

        // Clear hides it at once (the worker then counts afresh).
        s.frame().Action(147)->trigger();
        QVERIFY(Pane(s, "errorPane")->isHidden());
    }

    // A settings file written before the fast rates: its rate row means
    // what it meant, and the file is written back byte for byte.
    void oldFileKeepsItsRate_data() {
        QTest::addColumn<int>("baudIndex");
        QTest::addColumn<QString>("rate");
        QTest::newRow("first") << 0 << "110";
        QTest::newRow("115200") << 12 << "115200";
        QTest::newRow("last classic") << 14 << "256000";
    }
    void oldFileKeepsItsRate() {
        QFETCH(int, baudIndex);
        QFETCH(QString, rate);
        Session s;
        MonitorSettings old;
        old.baudIndex = baudIndex;
        old.dtrControlIndex = 1;
        const MonitorSettings::Image image = old.Encode();
        const std::vector<std::uint8_t> bytes(image.begin(), image.end());
        testing::WriteBytes(s.start.File("Zarnel.cfg"), bytes);
        s.StartWithPortOpen();
        QVERIFY(s.frame().windowTitle().startsWith("Zarnel - COM1;" + rate + ";8 bits"));
        s.shell->ExitInstance();
        QVERIFY(testing::ReadBytes(s.start.File("Zarnel.cfg")) == bytes);
        // Nothing chosen for "Other...": Zarnel.ini is as it always was.
        QVERIFY(FileText(s.start.File("Zarnel.ini")).find("[Line]") == std::string::npos);
    }

    // The "Other..." rate in Zarnel.ini: a rate in range comes back, anything
    // else reads as none chosen.
    void otherRateInTheIniFile_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<uint>("rate");
        QTest::newRow("valid") << "[Line]\nOtherBaudRate=250000\n" << 250000u;
        QTest::newRow("highest") << "[Line]\nOtherBaudRate=12000000\n" << 12000000u;
        QTest::newRow("too low") << "[Line]\nOtherBaudRate=49\n" << 0u;
        QTest::newRow("too high") << "[Line]\nOtherBaudRate=12000001\n" << 0u;
        QTest::newRow("not a number") << "[Line]\nOtherBaudRate=fast\n" << 0u;
        QTest::newRow("missing") << "[View]\nFollowNewData=false\n" << 0u;
    }
    void otherRateInTheIniFile() {
        QFETCH(QString, content);
        QFETCH(uint, rate);
        testing::TempDir dir;
        const std::string path = dir.File("Zarnel.ini");
        std::ofstream(path) << content.toStdString();
        IniSettingsFile file(path);
        ExtraSettings loaded = file.Load();
        QCOMPARE(loaded.otherBaudRate.get(), rate);
        loaded.otherBaudRate = 921600;
        QVERIFY(file.Save(loaded));
        QCOMPARE(IniSettingsFile(path).Load().otherBaudRate.get(), 921600u);
        QCOMPARE(IniSettingsFile(path).Load().followNewData, loaded.followNewData);
    }
};

QTEST_MAIN(LineControlsTest)
#include "line_controls_test.moc"
