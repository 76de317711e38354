// The Line menu and the line panes of the running program, on Qt's
// offscreen platform, with COM1 leading to a pseudo-terminal.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <fstream>
#include <sstream>

#include "core/linestate.h"
#include "display/zarnelview.h"
#include "support/appsession.h"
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

    // A tick is the stored mode, the caption and the line at once, with the
    // port left open and the view as it was.
    void tickingChangesTheModeAndTheCaptionNotThePort() {
        Session s;
        s.StartWithPortOpen();
        s.pty.Send({'a', 'b'});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 2u; }, 5000));
        LineControls& line = *s.frame().lineControls();

        line.dtrAction()->trigger();
        QCOMPARE(s.app().settings.dtrControlIndex.get(), 1);
        QVERIFY(s.frame().windowTitle().contains(";DTR=ENABLE;RTS=DISABLE;"));
        line.rtsAction()->trigger();
        QCOMPARE(s.app().settings.rtsControlIndex.get(), 1);
        QVERIFY(s.frame().windowTitle().contains(";DTR=ENABLE;RTS=ENABLE;"));
        line.dtrAction()->trigger();
        QCOMPARE(s.app().settings.dtrControlIndex.get(), 0);
        QVERIFY(s.frame().windowTitle().contains(";DTR=DISABLE;RTS=ENABLE;"));

        QVERIFY(!s.app().reconnectRequested.load());
        QCOMPARE(s.app().bytesRead.load(), std::uint64_t{2});
        s.pty.Send({'c'});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 3u; }, 5000));
        QVERIFY(s.app().StatusText().empty());
    }

    // On a pseudo-terminal, which has no modem lines: greyed panes, no
    // error pane, no error text, and the worker's requests do no harm.
    void pseudoTerminalShowsGreyedPanesAndNoError() {
        Session s;
        s.StartWithPortOpen();
        LineControls& line = *s.frame().lineControls();
        line.breakAction()->trigger();
        line.pulseDtrAction()->trigger();
        line.pulseRtsAction()->trigger();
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
