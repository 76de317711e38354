// The status bar's port pane on Qt's offscreen platform: what it says while
// the port is open, lost, back, not there, moved to another device, and
// while a network port connects or its server hangs up.
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <string>

#include "serial/portlink.h"
#include "support/appsession.h"
#include "support/loopbackpeer.h"
#include "support/pseudoterminal.h"
#include "ui/mainframe.h"
#include "ui/portpane.h"

using namespace zarnel;

namespace {

using Session = testing::AppSession;

QString Pane(Session& s) {
    return s.frame().portPane()->label()->text();
}

// Waits until the pane says text.
bool Says(Session& s, const QString& text, int timeoutMs = 5000) {
    return QTest::qWaitFor([&] { return Pane(s) == text; }, timeoutMs);
}

}  // namespace

class PortPaneTest : public QObject {
    Q_OBJECT

  private slots:
    // Open, lost with the system's words, back for a few seconds, open.
    void lossAndReturn() {
        Session s;
        const std::string device = s.map.Plug("COM1", s.pty.slavePath());
        QVERIFY(s.Start());
        QVERIFY2(Says(s, "COM1 open"), qPrintable(Pane(s)));

        s.map.Plug("COM1", "");
        s.pty.Close();
        QVERIFY2(Says(s, "COM1 lost: Input/output error; waiting for it"), qPrintable(Pane(s)));
        // The retries that find nothing leave the loss in sight.
        QTest::qWait(PortLink::kRetryPauseMs * 2);
        QCOMPARE(Pane(s), QString("COM1 lost: Input/output error; waiting for it"));

        testing::PseudoTerminal back;
        s.map.Plug("COM1", back.slavePath());
        QVERIFY2(Says(s, "COM1 back"), qPrintable(Pane(s)));
        QVERIFY2(Says(s, "COM1 open", PortPane::kBackMs + 5000), qPrintable(Pane(s)));
    }

    // A device chosen anew in Port Settings after a loss opens as "open",
    // not "back", and its first loss is not counted with the old one's.
    void aPortChosenAnewIsOpenNotBack() {
        Session s;
        s.map.Plug("COM1", s.pty.slavePath());
        QVERIFY(s.Start());
        QVERIFY2(Says(s, "COM1 open"), qPrintable(Pane(s)));
        s.map.Plug("COM1", "");
        s.pty.Close();
        QVERIFY2(Says(s, "COM1 lost: Input/output error; waiting for it"), qPrintable(Pane(s)));

        testing::PseudoTerminal other;
        s.map.Map("COM1", other.slavePath());
        s.shell->SetDialogRunner([](QDialog& d) {
            d.accept();
            return d.result();
        });
        s.shell->OnPortSettings();
        QVERIFY2(Says(s, "COM1 open"), qPrintable(Pane(s)));
        other.Close();
        QVERIFY2(Says(s, "COM1 lost: Input/output error; waiting for it"), qPrintable(Pane(s)));
    }

    void notFound() {
        Session s(false);
        QVERIFY(s.Start());
        QVERIFY2(Says(s, "COM1 not found: waiting"), qPrintable(Pane(s)));
    }

    // The name leads elsewhere after the loss: said, and nothing opened.
    void movedDevice() {
        Session s;
        s.map.Plug("COM1", s.pty.slavePath());
        QVERIFY(s.Start());
        QVERIFY(Says(s, "COM1 open"));
        testing::PseudoTerminal other;
        s.map.Plug("COM1", "");
        s.pty.Close();
        s.map.Map("COM1", other.slavePath());
        const QString moved = QString::fromStdString("COM1 now leads to " + other.slavePath() +
                                                     ": choose Port Settings to use it");
        QVERIFY2(Says(s, moved), qPrintable(Pane(s)));
        QVERIFY(!s.app().portOpen.load());

        // On a narrow window the long notice gives way: the panes beside
        // it keep their words whole.
        s.frame().resize(560, 400);
        s.frame().show();
        s.view().PauseHere();
        const auto whole = [&](const char* name) {
            const QLabel* pane = s.frame().findChild<QLabel*>(name);
            return pane != nullptr && !pane->text().isEmpty() &&
                   pane->width() >= pane->fontMetrics().horizontalAdvance(pane->text());
        };
        QVERIFY(QTest::qWaitFor([&] { return whole("pausedPane") && whole("countersPane"); }));
        QCOMPARE(Pane(s), moved);
        QCOMPARE(s.frame().portPane()->label()->toolTip(), moved);
    }

    // A server that takes the connection and never answers the option:
    // connecting while it is asked, then not reached, and tried again.
    void silentServer() {
        testing::LoopbackPeer silent;
        Session s;
        s.map.Map("COM1", "rfc2217://127.0.0.1:" + std::to_string(silent.port()));
        QVERIFY(s.Start());
        QVERIFY2(Says(s, "COM1 connecting\u2026"), qPrintable(Pane(s)));
        QVERIFY2(Says(s,
                      "COM1 not reached: rfc2217://127.0.0.1:" + QString::number(silent.port()) +
                          ": the server does not answer the COM Port Control option (RFC 2217); "
                          "trying again",
                      15000),
                 qPrintable(Pane(s)));
        QVERIFY(QTest::qWaitFor([&] { return silent.Connections() >= 2; }, 20000));
    }

    // A raw TCP server that hangs up on each connection at once.
    void serverHangsUp() {
        testing::LoopbackPeer hangUp(testing::LoopbackPeer::HangUp{{'b', 'u', 's', 'y'}});
        Session s;
        s.map.Map("COM1", "tcp://127.0.0.1:" + std::to_string(hangUp.port()));
        QVERIFY(s.Start());
        QVERIFY2(Says(s, "COM1 lost: the server closed the connection; waiting for it"),
                 qPrintable(Pane(s)));
        QVERIFY2(Says(s, "COM1 lost again (2 times): the server closed the connection; "
                         "waiting for it"),
                 qPrintable(Pane(s)));
    }
};

QTEST_MAIN(PortPaneTest)
#include "port_pane_test.moc"
