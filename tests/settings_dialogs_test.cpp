// The Port Settings and Screen Settings dialogs on Qt's offscreen
// platform, driven through the program's own commands.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/formats.h"
#include "display/logfontqt.h"
#include "display/zarnelview.h"
#include "serial/portmap.h"
#include "serial/porttables.h"
#include "support/appsession.h"
#include "support/holdingprocess.h"
#include "support/portlinktestaccess.h"
#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/ser2netserver.h"
#include "support/tempdir.h"
#include "support/testfont.h"
#include "ui/devicechooser.h"
#include "ui/fontcolordialog.h"
#include "ui/mainframe.h"
#include "ui/qtmessagebox.h"
#include "ui/settingsdialog.h"
#include "ui/stardialog.h"
#include "ui/zarnelapplication.h"

using namespace zarnel;
namespace fs = std::filesystem;

namespace {

// Joins the running program to the dialog tests. A test sets up settings or input, installs an
// answer with Answer, calls a shell command such as OnPortSettings, and checks settings, caption
// and messages once the command has returned. The answer has to be installed before the command,
// because it runs inside that call in place of a user.
class Session : public testing::AppSession {
  public:
    Session() {
        // Dialog messages go to a recorder, so a refusal can be counted and its text read, and no
        // box waits for a click that would never come.
        shell->SetDialogMessageBox(&dialogMessages);
        StartWithPortOpen();
    }
    QString caption() { return shell->mainFrame()->windowTitle(); }
    std::size_t lineCount() {
        // The lock is a named local, so it is held until the function returns and the size is read
        // while the lines cannot change. An unnamed temporary would be released at the end of its
        // own statement.
        auto lock = shell->mainFrame()->view()->formatter().LockLines();
        return shell->mainFrame()->view()->formatter().Lines().size();
    }
    // Runs the next modal dialog with act, which answers for the user.
    void Answer(std::function<int(QDialog&)> act) { shell->SetDialogRunner(std::move(act)); }
    // The worker has taken the reconnection request (the reopen may still run).
    bool Reopened() {
        // Both flags are needed: the request must be taken and the port must count as open. The
        // wait gives up after 5 seconds and returns false, so callers wrap it in QVERIFY. A test
        // that needs the new port itself waits for more, such as a byte that arrives.
        return QTest::qWaitFor(
            [this] { return !app().reconnectRequested.load() && app().portOpen.load(); }, 5000);
    }

    testing::RecordingMessageBox dialogMessages;
};

// Finds a child control by type and object name. The result is null when nothing matches both, so
// the names used in these tests must stay equal to the object names the dialogs give their
// controls. Asking for a base class such as QWidget matches its subclasses too.
template <typename T>
T* Control(QDialog& dialog, const char* name) {
    return dialog.findChild<T*>(name);
}

// Saves a picture of a dialog where ZARNEL_SCREENSHOT_DIR asks for one.
void Screenshot(QDialog& dialog, const char* name) {
    // An unset variable and an empty one both read as an empty array, so an ordinary run saves
    // nothing.
    const QByteArray folder = qgetenv("ZARNEL_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // The size is settled first, so that the picture is taken at the dialog's preferred size
        // even when the dialog has not been shown.
        dialog.adjustSize();
        dialog.grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
    }
}

// While it lives, the calling thread checks file permissions like any
// user: a root test process loses the capabilities that override them
// (each thread has its own, and the dialog is built on this one).
class FilePermissionsApply {
  public:
    FilePermissionsApply() {
        // Version 3 of the interface passes 64 capability bits as two 32-bit halves, which is why
        // the data arrays have two elements. The pid stays zero from the initialiser, and zero
        // means the calling thread.
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            throw std::runtime_error("capget failed");
        }
        // Work on a copy, so that saved_ keeps the full state for the destructor.
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Both capabilities have numbers below 32, namely 1 and 2, so their bits lie in the first
        // half and the mask cleared is 2 | 4 = 6. Just the effective set shrinks. The permitted
        // set stays as it was, and that is what allows the destructor to raise the bits again. For
        // a user without these capabilities nothing changes.
        reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header_, reduced) != 0) {
            throw std::runtime_error("capset failed");
        }
    }
    // A copy would have a destructor of its own and would give the capabilities back while the
    // first guard still needs them gone.
    FilePermissionsApply(const FilePermissionsApply&) = delete;
    FilePermissionsApply& operator=(const FilePermissionsApply&) = delete;
    // Restores the saved sets for the thread that runs the destructor, so the guard must end on
    // the thread that created it. As a local in a block it does.
    ~FilePermissionsApply() { ::syscall(SYS_capset, &header_, saved_); }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name, which then runs once per row. The class has no members, so tests
// share no state through it. Some tests go through a Session and the program's commands, while
// others build a dialog directly on settings of their own, where no port or worker is needed.
class SettingsDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void portDialogShowsTheCurrentSettings() {
        Session s;
        // The settings hold list positions and not values: parity 3 is shown as EVEN and baud
        // position 12 as 115200. They are set before the command because the dialog fills its
        // controls from them when it opens.
        s.app().settings.parityIndex = 3;
        s.app().settings.baudIndex = 12;
        s.app().settings.useCts = 1;
        // The answer collects what it sees and the comparison follows after the command. QCOMPARE
        // and QVERIFY leave the function with a plain return on failure, which does not fit a
        // lambda that returns int.
        QStringList shown;
        s.Answer([&](QDialog& d) -> int {
            Screenshot(d, "port-settings.png");
            for (const char* name : {"portList", "baudList", "parityList", "rtsList"}) {
                shown << Control<QComboBox>(d, name)->currentText();
            }
            shown << (Control<QCheckBox>(d, "useCts")->isChecked() ? "CTS" : "-");
            shown << (Control<QCheckBox>(d, "useDsr")->isChecked() ? "DSR" : "-");
            return QDialog::Rejected;
        });
        s.shell->OnPortSettings();
        QCOMPARE(shown, QStringList({"COM1", "115200", "EVEN", "DISABLE", "CTS", "-"}));
    }

    void cancelChangesNothing() {
        Session s;
        // Three bytes are received first, so the counter and the view hold something that an
        // unwanted reopen would clear.
        s.pty.Send({'a', 'b', 'c'});
        // Waiting for all three keeps a late byte from changing the counter or the lines between
        // the snapshot and the checks.
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 3u; }, 5000));
        const auto before = s.app().settings.Encode();
        const QString caption = s.caption();
        s.Answer([](QDialog& d) -> int {
            // Row 4 is a port other than the current one, so a cancel that stored the controls
            // after all would show up in the encoded settings and in the caption.
            Control<QComboBox>(d, "portList")->setCurrentIndex(4);
            return int(QDialog::Rejected);
        });
        s.shell->OnPortSettings();
        QCOMPARE(s.app().settings.Encode(), before);
        QCOMPARE(s.caption(), caption);
        QVERIFY(!s.app().reconnectRequested.load());
        QCOMPARE(s.app().bytesRead.load(), std::uint64_t{3});
        QCOMPARE(s.lineCount(), std::size_t{1});
    }

    void okWithoutAChangeReopensAndClears() {
        Session s;
        s.pty.Send({'a', 'b', 'c'});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 3u; }, 5000));
        // A wrong title is planted, so the caption check below proves that OK builds the caption
        // again even when no setting changed.
        s.shell->document().SetTitle("stale");
        s.Answer([](QDialog& d) -> int {
            // accept() runs the dialog's own checks, which may refuse and leave it open. Returning
            // result() passes on what really happened, where a fixed Accepted would hide a
            // refusal.
            d.accept();
            return d.result();
        });
        s.shell->OnPortSettings();
        // Checked without waiting: the view and the counter are already cleared when the command
        // returns, before the worker has finished with the port.
        QCOMPARE(s.lineCount(), std::size_t{0});
        QCOMPARE(s.app().bytesRead.load(), std::uint64_t{0});
        QCOMPARE(s.caption(), QString("Zarnel - ") +
                                  "COM1;9600;8 bits;1 stop;PARITY=NO;DTR=DISABLE;RTS=DISABLE;"
                                  "use DSR=no;use CTS=no");
        QVERIFY(s.Reopened());
        // A byte sent after the reopening must count as 1. With the old count kept it would be 4.
        s.pty.Send({'z'});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 1u; }, 5000));
    }

    void okWithCom3PutsItInTheCaption() {
        Session s;
        s.Answer([](QDialog& d) -> int {
            // Rows count from zero, so row 2 is COM3, and 2 is also the value stored in portIndex.
            Control<QComboBox>(d, "portList")->setCurrentIndex(2);
            d.accept();  // OK, as the user would press it
            return d.result();
        });
        s.shell->OnPortSettings();
        QVERIFY(s.caption().startsWith("Zarnel - COM3;"));
        QCOMPARE(s.app().settings.portIndex.get(), 2);
    }

    // The Baud rate list's "Other..." row asks for a rate: a good one goes
    // to the line, the caption and Zarnel.ini; anything else is refused
    // with a message (a cancel silently) and the row before comes back.
    void otherRateIsAskedForAndChecked_data() {
        // The entry is the text as typed. When cancelled is true the question gives no text at
        // all, so the entry in that row must not reach the settings.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << "250000" << false << true;
        // Spaces around the number are allowed: " 50 " is taken as 50, and 50 itself is accepted
        // while 49 in the next row is refused.
        QTest::newRow("lowest") << " 50 " << false << true;
        QTest::newRow("too low") << "49" << false << false;
        QTest::newRow("too high") << "12000001" << false << false;
        QTest::newRow("not a number") << "fast" << false << false;
        QTest::newRow("cancelled") << "250000" << true << false;
    }
    // Runs the dialog twice. The first time it picks "Other...", answers the question and presses
    // OK, and the second time it just reads which row the stored settings lead to. What the rest
    // of the program sees is checked last.
    void otherRateIsAskedForAndChecked() {
        QFETCH(QString, entry);
        QFETCH(bool, cancelled);
        QFETCH(bool, accepted);
        Session s;
        QString shownRow;
        QStringList lastRows;
        s.Answer([&](QDialog& d) -> int {
            // The shell hands over a plain QDialog. The cast is unchecked and holds because
            // OnPortSettings opens a CStarDialog, so an answer written this way must not be used
            // with another command.
            auto& dialog = static_cast<CStarDialog&>(d);
            // Replaces the input box. An empty optional stands for Cancel, while a text is passed
            // on exactly as typed, so trimming and range checks are left to the dialog.
            dialog.SetRateQuestion([&](QWidget*, std::uint32_t) -> std::optional<QString> {
                if (cancelled) {
                    return std::nullopt;
                }
                return entry;
            });
            auto* baud = Control<QComboBox>(d, "baudList");
            // The end of the list is read before a rate is entered, because the last row's text
            // then changes to include the rate. Rows 23 and 24 are expected, which makes 24 the
            // position of "Other...".
            for (int row = 23; row < baud->count(); ++row) {
                lastRows << baud->itemText(row);
            }
            baud->setCurrentIndex(kOtherBaudIndex);
            // setCurrentIndex does not raise activated, the signal QComboBox keeps for a choice by
            // the user, so the handler is called directly after the row is set.
            dialog.OnBaudChosen(kOtherBaudIndex);
            shownRow = baud->currentText();
            d.accept();
            return d.result();
        });
        s.shell->OnPortSettings();
        QCOMPARE(lastRows, QStringList({"3000000", "Other..."}));
        // Opened again, the dialog shows the row in use, with its rate.
        QString reopenedRow;
        // Replaces the first answer. This one rejects, so reading the row back does not store
        // anything again.
        s.Answer([&](QDialog& d) -> int {
            reopenedRow = Control<QComboBox>(d, "baudList")->currentText();
            return QDialog::Rejected;
        });
        s.shell->OnPortSettings();
        const std::string entryText = entry.trimmed().toStdString();
        if (accepted) {
            // The label carries the trimmed number: " 50 " gives "Other (50)..." and a caption
            // that starts with "Zarnel - COM1;50;8 bits".
            const QString otherRow = QString("Other (%1)...").arg(entry.trimmed());
            QCOMPARE(shownRow, otherRow);
            QCOMPARE(reopenedRow, otherRow);
            QCOMPARE(s.app().settings.baudIndex.get(), kOtherBaudIndex);
            // The list position is kept in settings and the rate itself in extra, so both have to
            // be right for the rate to come back.
            QCOMPARE(std::to_string(s.app().extra.otherBaudRate.get()), entryText);
            QVERIFY(
                s.caption().startsWith(QString("Zarnel - COM1;%1;8 bits").arg(entry.trimmed())));
            QVERIFY(s.dialogMessages.messages.empty());
#if ZARNEL_TERMIOS2
            // The worker takes the request first and reopens after.
            QVERIFY(QTest::qWaitFor(
                [&] { return std::to_string(testing::OutputRate(s.pty.slaveFd())) == entryText; },
                5000));
            QVERIFY(s.Reopened());
#endif
        } else {
            // After a refusal the dialog still accepts, but with the earlier row: 9600 at stored
            // position 6, and no other rate kept. A cancel leaves no message and a bad entry
            // exactly one.
            QCOMPARE(shownRow, QString("9600"));
            QCOMPARE(reopenedRow, QString("9600"));
            QCOMPARE(s.app().settings.baudIndex.get(), 6);
            QCOMPARE(s.app().extra.otherBaudRate.get(), 0u);
            QCOMPARE(s.dialogMessages.messages.size(), std::size_t{cancelled ? 0u : 1u});
            QVERIFY(s.caption().startsWith("Zarnel - COM1;9600;"));
        }
    }

    // The Baud rate list shows the rates lowest first, while each row
    // loads from and saves to the position Zarnel.cfg has always kept for
    // its rate.
    void baudRowsAreInRateOrderAndKeepTheirStoredPositions() {
        testing::PortMap map;
        testing::RecordingMessageBox messages;
        MonitorSettings settings;
        CStarDialog dialog(settings, messages);
        auto* baud = Control<QComboBox>(dialog, "baudList");
        // The rows before kOtherBaudIndex are fixed rates and the row at kOtherBaudIndex is
        // "Other...", so the list is one longer than that index.
        QCOMPARE(baud->count(), kOtherBaudIndex + 1);
        std::uint32_t previous = 0;
        for (int row = 0; row < kOtherBaudIndex; ++row) {
            // toUInt gives 0 for text that is not a number. Since previous starts at 0 and the
            // comparison is strict, such a row fails, and so does a rate listed twice.
            const std::uint32_t shown = baud->itemText(row).toUInt();
            QVERIFY2(shown > previous, qPrintable(baud->itemText(row)));
            previous = shown;
            baud->setCurrentIndex(row);
            // True moves the controls into the settings and false moves the settings into the
            // controls. The row on the screen and the stored position may differ, so the stored
            // one is checked through the rate it stands for.
            dialog.DoDataExchange(true);
            QCOMPARE(BaudRateAt(settings.baudIndex, 0), std::optional<std::uint32_t>(shown));
            // The selection is cleared before loading. Otherwise the row would still be selected
            // from above and the check would pass even if loading did nothing.
            baud->setCurrentIndex(-1);
            dialog.DoDataExchange(false);
            QCOMPARE(baud->currentIndex(), row);
        }
        settings.baudIndex = 14;  // 256000, stored before 230400
        dialog.DoDataExchange(false);
        QCOMPARE(baud->currentText(), QString("256000"));
        // In the list 230400 stands directly above 256000, although the stored positions have them
        // the other way round.
        QCOMPARE(baud->itemText(baud->currentIndex() - 1), QString("230400"));
    }

    // The "Other baud rate" box is wide enough for its title beside the
    // window's buttons.
    void otherRateBoxFitsItsTitle() {
        testing::PortMap map;
        testing::RecordingMessageBox messages;
        MonitorSettings settings;
        CStarDialog dialog(settings, messages);
        QString title;
        int width = 0;
        // The box runs its own event loop inside OnBaudChosen, so the test cannot act on it from
        // the lines that follow that call. A timer keeps firing in that loop and answers from
        // there.
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            // The timer may fire before the box is up. The cast gives null when there is no modal
            // window or a different one, and the next tick, 10 ms later, tries again.
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            // Stopped before the box closes, so a later tick cannot answer twice.
            answer.stop();
            title = box->windowTitle();
            // Title and width are read while the box is visible, since its final size is settled
            // when it is shown.
            width = box->width();
            box->setTextValue("250000");
            box->accept();
        });
        // Must run before OnBaudChosen, which does not return until the box is closed.
        answer.start(10);
        auto* baud = Control<QComboBox>(dialog, "baudList");
        baud->setCurrentIndex(kOtherBaudIndex);
        dialog.OnBaudChosen(kOtherBaudIndex);
        QCOMPARE(title, QString("Other baud rate"));
        QVERIFY2(width >= CaptionFitWidth(title), qPrintable(QString::number(width)));
        QCOMPARE(dialog.otherRate(), 250000u);
        QCOMPARE(baud->currentText(), QString("Other (250000)..."));
    }

    // A long device path or address under the Port list does not set the
    // dialog's width: the line shows it shortened, and whole in its
    // tooltip, and the dialog is as wide as with a short one, both while
    // the long one is shown and after a short one replaces it.
    void longDeviceLineKeepsTheDialogsWidth_data() {
        QTest::addColumn<bool>("chosen");  // else in the port map when the dialog opens
        QTest::addColumn<QString>("longName");
        // 30 characters in front, 170 in the middle and 5 at the end make 205, above the 200 the
        // test requires.
        const QString path = "/nonexistent/serial/by-id/usb-" + QString(170, 'x') + "-if00";
        // Four parts of 60 and three dots make 243 characters. DNS allows 63 for a part and 253
        // for a name, so this is long but well formed.
        const QString host = QString(60, 'a') + "." + QString(60, 'b') + "." + QString(60, 'c') +
                             "." + QString(60, 'd');
        QTest::newRow("a path, mapped") << false << path;
        QTest::newRow("an address, mapped") << false << "tcp://" + host + ":4000";
        QTest::newRow("an address, chosen") << true << "rfc2217://" + host + ":4000";
    }
    // Measures a dialog with a short device first, then one with the long name, and then puts a
    // short name back into the second. Widths are compared with the first dialog and not with
    // fixed numbers, because fonts differ between systems.
    void longDeviceLineKeepsTheDialogsWidth() {
        QFETCH(bool, chosen);
        QFETCH(QString, longName);
        // Guards the test data: with a short name the width checks would pass without showing
        // anything.
        QCOMPARE_GE(longName.size(), 200);
        testing::PortMap map;
        testing::PseudoTerminal pty;
        const QString shortName = QString::fromStdString(pty.slavePath());
        map.Map("COM1", pty.slavePath());
        map.Map("COM2", longName.toStdString());
        testing::RecordingMessageBox messages;
        // Shows the dialog on the first call and just measures it on later ones. It returns -1
        // when the window never appears, which the check for a positive width catches.
        const auto shownWidth = [](CStarDialog& dialog) {
            if (!dialog.isVisible()) {
                dialog.show();
                if (!QTest::qWaitForWindowExposed(&dialog)) {
                    return -1;
                }
            }
            // Changing a label's text posts a layout request. The pending events are handled
            // before the width is read, or the old width would be returned.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            return dialog.width();
        };
        MonitorSettings shortSettings;
        CStarDialog shortDialog(shortSettings, messages);
        const int shortWidth = shownWidth(shortDialog);
        QVERIFY(shortWidth > 0);
        // What a long name may add: about a by-id name's worth, far less than the name.
        const int bound =
            shortWidth + shortDialog.fontMetrics().horizontalAdvance(QString(64, 'x'));
        // Once the short name is back, just two letters' width of difference is accepted, so a
        // dialog that stayed wide is noticed.
        const int backBound = shortWidth + shortDialog.fontMetrics().horizontalAdvance("xx");

        MonitorSettings settings;
        // COM1 leads to the short pseudo-terminal and COM2 to the long name. The mapped rows open
        // on COM2, while the chosen row opens on COM1 and gets the long name afterwards.
        settings.portIndex = chosen ? 0 : 1;
        CStarDialog dialog(settings, messages);
        auto* line = Control<QLabel>(dialog, "deviceLine");
        QVERIFY(line != nullptr);
        if (chosen) {
            // Confirms that this dialog starts as wide as the first one, so growth measured later
            // comes from the long name.
            QCOMPARE(shownWidth(dialog), shortWidth);
            dialog.ApplyDevice(longName);
            QVERIFY(messages.messages.empty());
        }
        const int longWidth = shownWidth(dialog);
        QVERIFY(dialog.DeviceLine().startsWith(longName + "  \u2014 "));
        // DeviceLine() gives the whole text and the label may show a shortened one. The tooltip
        // must hold the whole text, or the user could not read the name anywhere.
        QCOMPARE(line->toolTip(), dialog.DeviceLine());
        QVERIFY2(line->text().size() < dialog.DeviceLine().size(), qPrintable(line->text()));
        QVERIFY2(longWidth <= bound, qPrintable(QString("%1 > %2").arg(longWidth).arg(bound)));

        // The short name comes back along the same way the long one came: by choosing a device, or
        // by picking a port that leads to another one.
        if (chosen) {
            dialog.ApplyDevice(shortName);
        } else {
            Control<QComboBox>(dialog, "portList")->setCurrentIndex(0);
        }
        const int backWidth = shownWidth(dialog);
        QCOMPARE(dialog.DeviceLine(), shortName + "  \u2014 present");
        QCOMPARE(line->text(), dialog.DeviceLine());
        QVERIFY2(backWidth <= backBound,
                 qPrintable(QString("%1 > %2").arg(backWidth).arg(backBound)));
    }

    void dsrSensitivityChangesTheLineNotTheCaption() {
        Session s;
        const QString caption = s.caption();
        s.Answer([](QDialog& d) -> int {
            Control<QCheckBox>(d, "dsrSensitivity")->setChecked(true);
            d.accept();  // OK, as the user would press it
            return d.result();
        });
        s.shell->OnPortSettings();
        QCOMPARE(s.caption(), caption);
        QVERIFY(s.Reopened());
        // A byte read after the request means the reopen is done.
        s.pty.Send({'z'});
        QVERIFY(QTest::qWaitFor([&] { return s.app().bytesRead.load() == 1u; }, 5000));
        // The flag is not part of the caption, so it is read from the parameters the link uses for
        // the open port.
        QVERIFY(PortLinkTestAccess::Params(s.shell->link()).fDsrSensitivity());
    }

    void indexOutsideItsListShowsNoSelectionAndComesBackAsMinusOne() {
        Session s;
        // 99 lies outside the list, so the combo box shows no selection. OK then stores that as
        // -1, and the caption has a question mark where the rate would stand.
        s.app().settings.baudIndex = 99;
        s.app().settings.useDsr = 7;  // a flag outside 0..2 is reset on loading
        int shownIndex = 0;
        s.Answer([&](QDialog& d) -> int {
            shownIndex = Control<QComboBox>(d, "baudList")->currentIndex();
            d.accept();
            return d.result();
        });
        s.shell->OnPortSettings();
        QCOMPARE(shownIndex, -1);
        QCOMPARE(s.app().settings.baudIndex.get(), -1);
        QCOMPARE(s.app().settings.useDsr.get(), 0);
        QVERIFY(s.caption().contains("COM1;?;"));
        // The reopen refuses the settings instead of reading past a table.
        QVERIFY(QTest::qWaitFor(
            [&] { return s.app().StatusText() == "SetPortState FAILED !Invalid argument"; }, 5000));
    }

    void deviceChooserListsWhatIsThere() {
        testing::TempDir dir;
        DeviceRoots roots{dir.File("dev"), dir.File("sys")};
        // The chooser is given a made-up device tree, so the result does not depend on the devices
        // of the machine that runs the test.
        fs::create_directories(roots.dev + "/serial/by-id");
        testing::WriteBytes(roots.dev + "/ttyUSB0", {});
        // The link is relative to its own folder: from serial/by-id two steps up lead to the root
        // of the tree, where ttyUSB0 lies.
        fs::create_symlink("../../ttyUSB0", roots.dev + "/serial/by-id/usb-Prolific_PL2303-if00");
        testing::WriteBytes(roots.dev + "/ttyACM3", {});
        DeviceChooser chooser(roots);
        // Three names lead to two devices, because ttyUSB0 appears once, under its by-id link. The
        // label is made from the link's name: "usb-Prolific_PL2303-if00" becomes "Prolific
        // PL2303", with the device name in brackets.
        QCOMPARE(chooser.list()->count(), 2);
        QVERIFY(chooser.list()->item(0)->text().startsWith("Prolific PL2303 (ttyUSB0)"));
        chooser.list()->setCurrentRow(1);
        QCOMPARE(chooser.chosenPath(), QString::fromStdString(roots.dev + "/ttyACM3"));
        // Text typed into the field wins over the selected row and loses the spaces around it.
        chooser.pathField()->setText("  /dev/pts/9 ");
        QCOMPARE(chooser.chosenPath(), QString("/dev/pts/9"));
    }

    // The chooser starts on the device the port leads to, under whichever
    // name the list gives it, and on no row at all when the port leads
    // elsewhere: the list taking the focus and Enter then keep the path
    // the port has, rather than the first device listed.
    void deviceChooserPreselectsOnlyWhereThePortLeads_data() {
        QTest::addColumn<QString>("leadsTo");  // in the fake tree when relative
        QTest::addColumn<int>("selectedRow");  // -1: none
        QTest::newRow("a pseudo-terminal") << "pty" << -1;
        QTest::newRow("a missing path") << "/nonexistent/ttyUSB7" << -1;
        QTest::newRow("nowhere") << "" << -1;
        QTest::newRow("a network port") << "tcp://127.0.0.1:7" << -1;
        // The list puts the by-id device first, then ttyACM0, then ttyS0, which gives rows 0, 1
        // and 2.
        QTest::newRow("the console, listed") << "ttyS0" << 2;
        QTest::newRow("a device listed by name") << "ttyACM0" << 1;
        QTest::newRow("a device listed by its by-id link") << "ttyUSB0" << 0;
    }
    void deviceChooserPreselectsOnlyWhereThePortLeads() {
        QFETCH(QString, leadsTo);
        QFETCH(int, selectedRow);
        testing::TempDir dir;
        testing::PseudoTerminal pty;
        const DeviceRoots roots{dir.File("dev"), dir.File("sys")};
        fs::create_directories(roots.dev + "/serial/by-id");
        // ttyS0 also gets an entry with a type file under sys. The other two devices are listed
        // without one.
        fs::create_directories(roots.sys + "/class/tty/ttyS0");
        testing::WriteBytes(roots.sys + "/class/tty/ttyS0/type", {'4', '\n'});
        for (const char* name : {"ttyS0", "ttyUSB0", "ttyACM0"}) {
            testing::WriteBytes(roots.dev + "/" + name, {});
        }
        fs::create_symlink("../../ttyUSB0", roots.dev + "/serial/by-id/usb-FTDI_FT232R-if00");
        QString initial = leadsTo;
        if (leadsTo == "pty") {
            initial = QString::fromStdString(pty.slavePath());
        } else if (leadsTo.startsWith("tty")) {
            initial = QString::fromStdString(roots.dev + "/") + leadsTo;
        }

        DeviceChooser chooser(roots, nullptr, initial);
        QCOMPARE(chooser.list()->count(), 3);
        QVERIFY(chooser.list()->item(2)->text().startsWith("ttyS0"));
        chooser.show();
        // Keyboard focus is given to widgets of the active window, so the window has to be active
        // before the list can take it.
        QVERIFY(QTest::qWaitForWindowActive(&chooser));
        chooser.list()->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return chooser.list()->hasFocus(); }, 5000));
        const QList<QListWidgetItem*> selected = chooser.list()->selectedItems();
        // The selected items are used rather than the current row, since a list may have a current
        // row without showing a selection.
        QCOMPARE(selected.isEmpty() ? -1 : chooser.list()->row(selected.front()), selectedRow);
        QCOMPARE(chooser.chosenPath(), initial);

        // Return in the list must accept the dialog and hand back the very path it opened with,
        // including an empty one.
        QTest::keyClick(chooser.list(), Qt::Key_Return);
        QCOMPARE(chooser.result(), int(QDialog::Accepted));
        QCOMPARE(chooser.chosenPath(), initial);
    }

    // "Device..." only chooses; the port map link is written when the
    // dialog is confirmed, so Cancel leaves nothing behind.
    void deviceButtonMapsTheSelectedPortOnOk_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void deviceButtonMapsTheSelectedPortOnOk() {
        QFETCH(bool, confirm);
        testing::PortMap map;
        testing::PseudoTerminal pty;
        testing::TempDir dir;
        testing::RecordingMessageBox messages;
        MonitorSettings settings;
        settings.portIndex = 3;
        // portIndex 3 is COM4, and its map entry is a symbolic link of that name in the map
        // folder.
        const std::string entry = map.folder() + "/COM4";
        const QString ptyPath = QString::fromStdString(pty.slavePath());
        {
            // The dialog lives in its own block and is gone before the result is checked, so the
            // dialog built later starts from the settings and the port map alone.
            CStarDialog dialog(settings, messages);
            // COM4 has no entry yet, so the line shows the built-in device for position 3,
            // /dev/ttyS3.
            QVERIFY(dialog.DeviceLine().startsWith("/dev/ttyS3 (default)"));
            QCOMPARE(dialog.CurrentDevicePath(), QString("/dev/ttyS3"));

            dialog.SetDeviceChoice([&](QWidget*) { return ptyPath; });
            QTest::mouseClick(Control<QPushButton>(dialog, "deviceButton"), Qt::LeftButton);
            // The choice is visible in the dialog at once, but no link may exist until OK.
            QVERIFY(!fs::is_symlink(entry));
            QCOMPARE(dialog.DeviceLine(), ptyPath + "  \u2014 present");
            QCOMPARE(dialog.CurrentDevicePath(), ptyPath);
            QVERIFY(messages.messages.empty());

            // An ordinary file exists and can be opened, yet it is no serial device. This shows
            // that the check looks at the kind of file and not just at its presence.
            testing::WriteBytes(dir.File("notes.txt"), {'x'});
            dialog.ApplyDevice(QString::fromStdString(dir.File("notes.txt")));
            QCOMPARE(messages.messages.size(), std::size_t{1});
            QCOMPARE(
                QString::fromStdString(messages.messages[0].text),
                "This is not a serial device: " + QString::fromStdString(dir.File("notes.txt")));
            QCOMPARE(dialog.CurrentDevicePath(), ptyPath);  // the refusal changed nothing

            if (confirm) {
                dialog.accept();
            } else {
                dialog.reject();
            }
            QCOMPARE(dialog.result(), confirm ? QDialog::Accepted : QDialog::Rejected);
        }
        QCOMPARE(fs::is_symlink(entry), confirm);
        if (confirm) {
            // The link's own target is compared without being followed, since the text of the link
            // is what the port map stores.
            QCOMPARE(fs::read_symlink(entry).string(), pty.slavePath());
        }
        QCOMPARE(settings.portIndex.get(), 3);

        // The next dialog, and its chooser, start where the port leads now.
        CStarDialog again(settings, messages);
        const QString now = confirm ? ptyPath : QString("/dev/ttyS3");
        QCOMPARE(again.CurrentDevicePath(), now);
        // Nothing was created under these two folders, so the path has to come from the starting
        // value and not from a listed device.
        DeviceChooser chooser(DeviceRoots{dir.File("dev"), dir.File("sys")}, nullptr, now);
        QCOMPARE(chooser.chosenPath(), now);
    }

    // "Network port..." in the chooser takes a name as typed; Port
    // Settings checks its form before keeping it, stores its tidy form in
    // the port map on OK, and names the address under the Port list and in
    // the caption. Nothing listens on the loopback port the names lead to.
    void networkPortIsCheckedStoredAndShown_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");  // empty: refused
        QTest::addColumn<QString>("said");    // the line's note, or the refusal
        const QString port = QString::number(testing::FreeLoopbackPort());
        // Typed with spaces on both sides, stored without them.
        QTest::newRow("rfc2217") << " rfc2217://127.0.0.1:" + port + " "
                                 << "rfc2217://127.0.0.1:" + port
                                 << QString("network port (RFC 2217)");
        QTest::newRow("raw tcp, IPv6") << "tcp://[::1]:" + port << "tcp://[::1]:" + port
                                       << QString("network port, bytes only (raw TCP)");
        // The empty stored value marks a refusal. The expected message repeats the address and
        // then names the fault in it.
        QTest::newRow("no port") << "rfc2217://127.0.0.1" << QString()
                                 << QString(
                                        "This is not a network port: rfc2217://127.0.0.1: "
                                        "the port number is missing (HOST:PORT)");
        QTest::newRow("port out of range")
            << "tcp://127.0.0.1:65536" << QString()
            << QString(
                   "This is not a network port: tcp://127.0.0.1:65536: "
                   "the port number must be a whole number from 1 to 65535");
    }
    // Works in two stages. The chooser takes the typed name with no check beyond trimming, so the
    // malformed ones get through it as well. Port Settings is then given that result as the chosen
    // device and decides whether to keep it.
    void networkPortIsCheckedStoredAndShown() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, said);
        DeviceChooser chooser(DeviceRoots{"/nonexistent", "/nonexistent"});
        QString offered;
        // The question receives the text the box would start with and returns what the user typed.
        chooser.SetAddressQuestion([&](QWidget*, const QString& now) -> std::optional<QString> {
            offered = now;
            return typed;
        });
        QTest::mouseClick(chooser.networkButton(), Qt::LeftButton);
        QCOMPARE(offered, QString("rfc2217://"));
        QCOMPARE(chooser.result(), int(QDialog::Accepted));
        const QString chosen = chooser.chosenPath();
        QCOMPARE(chosen, typed.trimmed());

        Session s;
        const std::string entry = PortMapFolder() + "/COM2";
        QString line;
        s.Answer([&](QDialog& d) -> int {
            auto& dialog = static_cast<CStarDialog&>(d);
            // The port is picked before the device, because a chosen device belongs to the port
            // selected at that moment.
            Control<QComboBox>(d, "portList")->setCurrentIndex(1);
            dialog.SetDeviceChoice([&](QWidget*) { return chosen; });
            QTest::mouseClick(Control<QPushButton>(d, "deviceButton"), Qt::LeftButton);
            // Read before OK, while the dialog still shows its verdict on the address.
            line = dialog.DeviceLine();
            d.accept();
            return d.result();
        });
        s.shell->OnPortSettings();
        if (stored.isEmpty()) {
            QCOMPARE(s.dialogMessages.messages.size(), std::size_t{1});
            QCOMPARE(QString::fromStdString(s.dialogMessages.messages[0].text), said);
            QVERIFY(!fs::is_symlink(entry));
            QVERIFY(line.endsWith("\u2014 not found"));
            // The checks that follow read the stored link, and a refused address has none.
            return;
        }
        QVERIFY(s.dialogMessages.messages.empty());
        QCOMPARE(line, stored + "  \u2014 " + said);
        QCOMPARE(QString::fromStdString(fs::read_symlink(entry).string()), stored);
        // For a network port the caption puts the address in brackets between the port name and
        // the rate.
        QVERIFY2(s.caption().startsWith("Zarnel - COM2 (" + stored + ");9600;"),
                 qPrintable(s.caption()));
        // The next dialog reads the address back from the port map.
        MonitorSettings settings;
        settings.portIndex = 1;
        CStarDialog again(settings, s.dialogMessages);
        QCOMPARE(again.DeviceLine(), line);
        QCOMPARE(again.CurrentDevicePath(), stored);
    }

    // A raw TCP port moves the bytes alone, so its line settings are greyed
    // and say why; RFC 2217 carries them to the server and a local device
    // takes them, so theirs stay. Another port picked after gets them back.
    void lineSettingsFollowWhetherThePortCarriesThem_data() {
        QTest::addColumn<QString>("leadsTo");  // "pty": a pseudo-terminal
        QTest::addColumn<bool>("chosen");      // else in the port map when the dialog opens
        QTest::addColumn<bool>("carried");
        const QString port = QString::number(testing::FreeLoopbackPort());
        QTest::newRow("raw TCP, mapped") << "tcp://127.0.0.1:" + port << false << false;
        QTest::newRow("raw TCP, chosen") << "tcp://[::1]:" + port << true << false;
        QTest::newRow("RFC 2217, mapped") << "rfc2217://127.0.0.1:" + port << false << true;
        QTest::newRow("RFC 2217, chosen") << "rfc2217://127.0.0.1:" + port << true << true;
        QTest::newRow("a pseudo-terminal, mapped") << "pty" << false << true;
        QTest::newRow("a pseudo-terminal, chosen") << "pty" << true << true;
    }
    void lineSettingsFollowWhetherThePortCarriesThem() {
        QFETCH(QString, leadsTo);
        QFETCH(bool, chosen);
        QFETCH(bool, carried);
        testing::PortMap map;
        testing::PseudoTerminal pty;
        testing::PseudoTerminal other;
        const QString target = leadsTo == "pty" ? QString::fromStdString(pty.slavePath()) : leadsTo;
        // COM1 leads to a second pseudo-terminal. It is the port to switch to below, where the
        // line settings must be enabled.
        map.Map("COM1", other.slavePath());
        // A mapped target has to be in place before the dialog is built, while a chosen one is
        // applied to the finished dialog.
        if (!chosen) {
            map.Map("COM2", target.toStdString());
        }
        testing::RecordingMessageBox messages;
        MonitorSettings settings;
        settings.portIndex = 1;
        settings.parityIndex = 3;
        CStarDialog dialog(settings, messages);
        if (chosen) {
            dialog.ApplyDevice(target);
            QVERIFY(messages.messages.empty());
        }
        const char* lineSettings[] = {"baudList",       "dataBitsList", "parityList",
                                      "stopBitsList",   "useDsr",       "useCts",
                                      "dsrSensitivity", "dtrList",      "rtsList"};
        // Gives one text per control with its name, whether it is enabled, and its tooltip, so a
        // failed comparison names the control that differs.
        const auto state = [&] {
            QStringList seen;
            for (const char* name : lineSettings) {
                // The names belong to combo boxes and check boxes alike, so the shared base class
                // is asked for.
                const QWidget* control = Control<QWidget>(dialog, name);
                seen << QString("%1 %2 %3")
                            .arg(name, control->isEnabled() ? "on" : "off", control->toolTip());
            }
            return seen;
        };
        // Builds the same texts for the wanted state. A control that is on has an empty tooltip,
        // so an explanation left over from a raw TCP port would fail the comparison.
        const auto expected = [&](bool on) {
            QStringList seen;
            for (const char* name : lineSettings) {
                seen << QString("%1 %2 %3")
                            .arg(name, on ? "on" : "off",
                                 on ? QString()
                                    : QString("A raw TCP port carries no line settings"));
            }
            return seen;
        };
        QCOMPARE(state(), expected(carried));

        // Going to COM1 and back shows that the state is worked out again at each change of port
        // and not just when the dialog opens.
        Control<QComboBox>(dialog, "portList")->setCurrentIndex(0);
        QCOMPARE(state(), expected(true));
        Control<QComboBox>(dialog, "portList")->setCurrentIndex(1);
        QCOMPARE(state(), expected(carried));
        // Greyed, they keep their values for the next port.
        dialog.DoDataExchange(true);
        // Parity 3 was set before the control was greyed and must still be stored, or passing over
        // a raw TCP port would lose the user's settings.
        QCOMPARE(settings.parityIndex.get(), 3);
    }

    // What the kernel cannot do is said under the Port list before OK.
    void impossibleStopBitsAreNamedBeforeOk_data() {
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<bool>("named");
        // Both numbers are list positions. Data position 0 is 5 bits and position 3 is 8, while
        // stop positions 0, 1 and 2 are 1, 1.5 and 2 bits.
        QTest::newRow("1.5 stop, 5 data") << 0 << 1 << false;
        QTest::newRow("1.5 stop, 6 data") << 1 << 1 << true;
        QTest::newRow("1.5 stop, 8 data") << 3 << 1 << true;
        QTest::newRow("2 stop, 8 data") << 3 << 2 << false;
        QTest::newRow("1 stop, 7 data") << 2 << 0 << false;
    }
    void impossibleStopBitsAreNamedBeforeOk() {
        QFETCH(int, dataBits);
        QFETCH(int, stopBits);
        QFETCH(bool, named);
        testing::PortMap map;
        testing::RecordingMessageBox messages;
        MonitorSettings settings;
        CStarDialog dialog(settings, messages);
        Control<QComboBox>(dialog, "dataBitsList")->setCurrentIndex(dataBits);
        Control<QComboBox>(dialog, "stopBitsList")->setCurrentIndex(stopBits);
        // The whole line is compared, so the warning replaces the device text. When there is no
        // warning the line must still say something.
        QCOMPARE(dialog.DeviceLine() == "1.5 stop bits need 5 data bits on Linux", named);
        QVERIFY(!dialog.DeviceLine().isEmpty());
    }

    // Another program on the port is named in the Port Settings line and,
    // while the port is open, in the status line.
    void otherHolderOfThePortIsNamed() {
        Session s;
        testing::HoldingProcess holder(s.pty.slavePath());
        // The other process must have the port open before the dialog is built, since the dialog's
        // line is read straight after construction.
        QVERIFY(holder.Ready());
        const QString expected = QString("COM1 is also open in PID %1 (sleep)").arg(holder.pid());
        CStarDialog dialog(s.app().settings, s.dialogMessages);
        // The holder is added after the device text with "; " between them. The status line puts
        // the same sentence after " - ".
        QVERIFY2(dialog.DeviceLine().endsWith("; " + expected), qPrintable(dialog.DeviceLine()));

        s.shell->link().CheckPortHolders();  // what the timer does every 10 s
        QVERIFY2(s.view().StatusLineText().endsWith(" - " + expected),
                 qPrintable(s.view().StatusLineText()));
    }

    // The device is there, but its permissions keep this user out (as
    // they keep out a user not yet in the dialout group).
    void deviceLineSaysWhenThePortMayNotBeOpened_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("hint");
        // The owner's bits decide here. Of the four modes just 0600 lets the owner both read and
        // write, which a serial port needs, so the other three give the hint.
        QTest::newRow("read and write") << 0600 << false;
        QTest::newRow("read only") << 0400 << true;
        QTest::newRow("write only") << 0200 << true;
        QTest::newRow("none") << 0000 << true;
    }

    void deviceLineSaysWhenThePortMayNotBeOpened() {
        QFETCH(int, mode);
        QFETCH(bool, hint);
        testing::PortMap map;
        testing::PseudoTerminal pty;
        map.Map("COM2", pty.slavePath());
        QCOMPARE(::chmod(pty.slavePath().c_str(), static_cast<mode_t>(mode)), 0);
        testing::RecordingMessageBox messages;
        MonitorSettings settings;
        settings.portIndex = 1;
        QString line;
        {
            // Root could open the terminal whatever its mode, and the hint would never appear. The
            // guard is created before the dialog, so the dialog is built and destroyed under
            // ordinary permission checks.
            FilePermissionsApply asAnyUser;
            CStarDialog dialog(settings, messages);
            line = dialog.DeviceLine();
        }
        const QString present = QString::fromStdString(pty.slavePath()) + "  \u2014 present";
        QCOMPARE(line, hint ? present +
                                  "  \u2014 no permission: add yourself to the 'dialout' group "
                                  "and log in again"
                            : present);
    }

    void screenSettingsNormaliseWhicheverButtonCloses_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("columns");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("expectedLength");
        QTest::addColumn<int>("expectedColumns");
        // The length is a list position one below the number of bytes: 0 is 1 byte and 3 is 4
        // bytes. FLOAT therefore moves 0 to 3 and TEXT moves 3 to 0, whatever was chosen in the
        // list.
        QTest::newRow("FLOAT with 1 byte") << 4 << 0 << "8" << true << 3 << 8;
        QTest::newRow("TEXT with 4 bytes") << 0 << 3 << "8" << true << 0 << 8;
        // HEX needs at least one column, so 0 becomes 1 and its length of 2 bytes stays. TEXT in
        // the next row may keep 0 columns.
        QTest::newRow("HEX with no columns") << 1 << 1 << "0" << true << 1 << 1;
        QTest::newRow("TEXT with no columns") << 0 << 0 << "0" << true << 0 << 0;
        // The number is read up to the first character that is not a digit, so "12abc" is stored
        // as 12 without a message.
        QTest::newRow("12abc is 12") << 1 << 0 << "12abc" << true << 0 << 12;
    }
    void screenSettingsNormaliseWhicheverButtonCloses() {
        QFETCH(int, format);
        QFETCH(int, length);
        QFETCH(QString, columns);
        QFETCH(bool, ok);
        QFETCH(int, expectedLength);
        QFETCH(int, expectedColumns);
        Session s;
        s.Answer([&](QDialog& d) -> int {
            Control<QComboBox>(d, "formatList")->setCurrentIndex(format);
            Control<QComboBox>(d, "lengthList")->setCurrentIndex(length);
            Control<QLineEdit>(d, "columns")->setText(columns);
            if (ok) {
                d.accept();
            }
            return d.result();
        });
        s.shell->OnScreenSettings();
        QCOMPARE(s.app().settings.unitLengthIndex.get(), expectedLength);
        QCOMPARE(s.app().settings.columns.get(), expectedColumns);
        QCOMPARE(s.app().settings.formatIndex.get(), format);
    }

    void normalisationRunsAfterCancelToo() {
        Session s;
        s.app().settings.formatIndex = 3;  // DEC, as a settings file may hold
        // DEC with 0 columns is put straight into the settings. The dialog is rejected, so the 1
        // found afterwards comes from the step that follows the dialog, not from its controls.
        s.app().settings.columns = 0;
        s.Answer([](QDialog& d) -> int {
            Screenshot(d, "screen-settings.png");
            return int(QDialog::Rejected);
        });
        s.shell->OnScreenSettings();
        QCOMPARE(s.app().settings.columns.get(), 1);
    }

    void emptyRowsIsRefusedAfterColumnsWasStored() {
        Session s;
        bool stayedOpen = false;
        s.Answer([&](QDialog& d) -> int {
            // Columns is stored before rows is checked. The refusal does not undo that, so columns
            // ends as 5 while rows keeps its 8.
            Control<QLineEdit>(d, "columns")->setText("5");
            Control<QLineEdit>(d, "rows")->setText("");
            d.accept();
            // A refused accept() leaves result() at its initial value, which is not Accepted, and
            // this shows that the dialog did not close.
            stayedOpen = d.result() != QDialog::Accepted;
            return d.result();
        });
        s.shell->OnScreenSettings();
        QVERIFY(stayedOpen);
        QCOMPARE(s.dialogMessages.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(s.dialogMessages.messages[0].text),
                 QString("Please enter an integer."));
        QCOMPARE(s.app().settings.columns.get(), 5);
        QCOMPARE(s.app().settings.rows.get(), 8);
    }

    void fontAndColorApplyAtOnceAndSurviveCancel() {
        Session s;
        const QFont chosen("DejaVu Sans Mono");
        int openedAt = 0;  // the chooser opens on the current font
        s.Answer([&](QDialog& d) -> int {
            auto& dialog = static_cast<CSettingsDialog&>(d);
            // Replaces the font dialog. It notes the size it was given and returns a bold 13 pixel
            // font in blue, so the values below cannot be mistaken for defaults.
            dialog.SetFontChooser([&](const CSettingsDialog::FontChoice& current, QWidget*) {
                openedAt = current.font.pixelSize();
                QFont font = chosen;
                font.setPixelSize(13);
                font.setBold(true);
                return std::optional<CSettingsDialog::FontChoice>({font, QColor(0, 0, 255)});
            });
            dialog.SetColorChooser(
                [](QWidget*) { return std::optional<QColor>(QColor(0x10, 0x20, 0x30)); });
            QTest::mouseClick(Control<QPushButton>(d, "fontButton"), Qt::LeftButton);
            QTest::mouseClick(Control<QPushButton>(d, "colorButton"), Qt::LeftButton);
            // The dialog is cancelled after both choices, yet font and colours must stay, because
            // they are applied when their choosers return.
            return int(QDialog::Rejected);
        });
        s.shell->OnScreenSettings();
        // The font the view draws with: the default cell of 20 pixels, fitted.
        QCOMPARE(openedAt, FontFromLogFont(MonitorSettings().font).pixelSize());
        const LogFont& font = s.app().settings.font;
        // A negative height in a LOGFONT is the size of the characters without the extra space of
        // the cell, so 13 pixels is stored as -13. Weight 700 is bold.
        QCOMPARE(font.lfHeight(), -13);
        QCOMPARE(font.lfWeight(), 700);
        QCOMPARE(QString::fromStdString(font.lfFaceName()), chosen.family());
        QCOMPARE(s.app().settings.textColor.get(), 0x00FF0000u);  // blue as 0x00BBGGRR
        // Red is the lowest byte, so red 0x10, green 0x20 and blue 0x30 become 0x00302010.
        QCOMPARE(s.app().settings.backColor.get(), 0x00302010u);
    }

    // A format with a length of its own shows it, greyed, as soon as it is
    // chosen; back on a free format the list holds what it held before.
    void lengthListFollowsTheFormat() {
        Session s;
        s.app().settings.formatIndex = kFormatHex;
        s.app().settings.unitLengthIndex = 1;
        std::vector<std::pair<QString, bool>> seen;
        s.Answer([&](QDialog& d) -> int {
            auto* format = Control<QComboBox>(d, "formatList");
            auto* length = Control<QComboBox>(d, "lengthList");
            // Starts from HEX with 2 bytes. FLOAT shows 4 greyed, DEC brings the 2 back, TEXT
            // shows 1 greyed, and HEX has the 2 again. The remembered length must survive both
            // fixed formats.
            for (const int f : {kFormatFloat, kFormatDec, kFormatText, kFormatHex}) {
                format->setCurrentIndex(f);
                seen.emplace_back(length->currentText(), length->isEnabled());
            }
            // Ends on FLOAT, so OK has to store the length that is shown, position 3 for 4 bytes,
            // and not the remembered 2 bytes.
            format->setCurrentIndex(kFormatFloat);
            d.accept();
            return d.result();
        });
        s.shell->OnScreenSettings();
        const std::vector<std::pair<QString, bool>> expected = {
            {"4", false}, {"2", true}, {"1", false}, {"2", true}};
        QCOMPARE(seen, expected);
        QCOMPARE(s.app().settings.unitLengthIndex.get(), 3);
    }

    // The font chooser opens on the upright style of a family whose
    // upright is not called "Normal" or "Regular".
    void fontChooserOpensOnTheUprightStyle() {
        ZARNEL_SKIP_WITHOUT_TEST_FONT();
        // The upright style of this family is called "Book". Without an installed Oblique there
        // would be no slanted style to open on by mistake, so the test is skipped.
        if (!QFontDatabase::styles("DejaVu Sans Mono").contains("Oblique")) {
            QSKIP("DejaVu Sans Mono with its Oblique is not installed");
        }
        QFont font("DejaVu Sans Mono");
        font.setPixelSize(14);
        FontColorDialog dialog(font, Qt::black);
        QVERIFY(!dialog.selectedFont().italic());
        // Weight and family are checked too, so that an upright but bold style or a substitute
        // font does not pass.
        QCOMPARE(dialog.selectedFont().weight(), QFont::Normal);
        QCOMPARE(dialog.selectedFont().family(), QString("DejaVu Sans Mono"));
    }

    void cancelledColorChangesNothing() {
        Session s;
        s.Answer([](QDialog& d) -> int {
            auto& dialog = static_cast<CSettingsDialog&>(d);
            // An empty optional is what the chooser gives when the user cancels. The background
            // must then keep its default white, 0x00FFFFFF.
            dialog.SetColorChooser([](QWidget*) { return std::optional<QColor>(); });
            dialog.OnColor();
            return int(QDialog::Rejected);
        });
        s.shell->OnScreenSettings();
        QCOMPARE(s.app().settings.backColor.get(), 0x00FFFFFFu);
    }
};

// Supplies main(), which creates the application object and runs the slots. The .moc file has to
// be included after the class because a class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(SettingsDialogsTest)
#include "settings_dialogs_test.moc"
