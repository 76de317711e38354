// Help on Qt's offscreen platform, through the desktop's own URL handling:
// a fake handler for file URLs stands in for the browser.
#include <QAction>
#include <QDesktopServices>
#include <QFile>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "support/pseudoterminal.h"
#include "support/recordingmessagebox.h"
#include "support/tempdir.h"
#include "ui/commands.h"
#include "ui/mainframe.h"
#include "ui/zarnelapplication.h"

using namespace zarnel;
namespace fs = std::filesystem;

// Receives what the program asks the desktop to open.
class FakeDesktopHandler : public QObject {
    Q_OBJECT

  public:
    // Grows by one URL per call and is not emptied here. The same handler serves the whole run, so
    // a test that counts entries has to clear the list first.
    QList<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened << url; }
};

class HelpPageTest : public QObject {
    Q_OBJECT

  private slots:
    // From here QDesktopServices::openUrl hands file URLs to handler_ instead of a browser. Qt
    // calls the method by its name, so open must stay a slot that takes a QUrl, and renaming it
    // means changing this string too.
    void initTestCase() { QDesktopServices::setUrlHandler("file", &handler_, "open"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

    // What each of the two places holds: a page, nothing, or a folder of
    // that name (which is no page).
    void startPageFirstThenInstalledPageElseSayWhereItLooked_data() {
        QTest::addColumn<QString>("startDirectory");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("expected");  // "start", "installed" or "" (a message)
        QTest::newRow("both: the start directory's") << "page"
                                                     << "page"
                                                     << "start";
        QTest::newRow("start only") << "page"
                                    << ""
                                    << "start";
        QTest::newRow("installed only") << ""
                                        << "page"
                                        << "installed";
        // A folder called help.html exists but cannot be shown, so a check for mere existence
        // would pick the start directory here. The row expects the search to go on to the
        // installed page.
        QTest::newRow("a folder in the start directory") << "folder"
                                                         << "page"
                                                         << "installed";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "";
        QTest::newRow("folders only") << "folder"
                                      << "folder"
                                      << "";
    }

    void startPageFirstThenInstalledPageElseSayWhereItLooked() {
        QFETCH(QString, startDirectory);
        QFETCH(QString, installed);
        QFETCH(QString, expected);
        testing::TempDir start;
        testing::TempDir share;
        // An empty string matches neither branch and creates nothing, which is how a row says that
        // the place is bare.
        const auto make = [](const QString& what, const std::string& path) {
            if (what == "page") {
                testing::WriteBytes(path, {'<', 'p', '>'});
            } else if (what == "folder") {
                fs::create_directory(path);
            }
        };
        const std::string startPage = start.File("help.html");
        const std::string installedPage = share.File("zarnel/help.html");
        // create_directory makes only the last part of a path, so the zarnel folder has to exist
        // before make() can put a help.html folder inside it.
        fs::create_directory(share.File("zarnel"));
        make(startDirectory, startPage);
        make(installed, installedPage);

        testing::PortMap map;
        map.Map("COM1", "/nonexistent/ttyUSB0");
        // Made before the working directory changes, and declared after both TempDirs so that it
        // is destroyed before they are.
        testing::CurrentDirectoryGuard previousDirectory;
        // The start directory has to be current before the application is built, because the page
        // expected first is the one in the directory the program started in.
        fs::current_path(start.path());
        testing::RecordingMessageBox messages;
        // handler_ is shared by all rows, so URLs opened by an earlier row would spoil the count
        // below.
        handler_.opened.clear();
        {
            ZarnelApplication shell(messages);  // the desktop's own opener
            shell.SetInstalledHelpPage(QString::fromStdString(installedPage));
            QVERIFY(shell.InitInstance());
            // Start-up has its own message. Dropping it leaves only what Help says for the checks
            // after this block.
            messages.messages.clear();       // "Configuration file not found !"
            // share has no help.html at its top, only under zarnel. If Help looked in the
            // directory current at the click, the "start only" row would end in a message instead
            // of the start page.
            fs::current_path(share.path());  // a file dialog may have moved it
            shell.mainFrame()->Action(commands::kHelp.id)->trigger();
            shell.ExitInstance();
        }

        if (expected.isEmpty()) {
            QVERIFY(handler_.opened.isEmpty());
            QCOMPARE(messages.messages.size(), std::size_t{1});
            // The text names both places in the order they are tried, the start directory first.
            QCOMPARE(QString::fromStdString(messages.messages[0].text),
                     "The help page was not found. Zarnel looked for:\n" +
                         QString::fromStdString(startPage + "\n" + installedPage));
            QCOMPARE(messages.messages[0].caption, std::string("Zarnel"));
        } else {
            QVERIFY(messages.messages.empty());
            // Exactly one URL: with a page in both places, the second must not be opened as well.
            QCOMPARE(handler_.opened.size(), 1);
            QCOMPARE(handler_.opened[0], QUrl::fromLocalFile(QString::fromStdString(
                                             expected == "start" ? startPage : installedPage)));
        }
    }

    // The desktop started nothing for the page: the user is told so, with
    // the page's path, instead of nothing happening.
    void aPageNoBrowserOpensIsSaidWithItsPath() {
        testing::TempDir start;
        const std::string page = start.File("help.html");
        testing::WriteBytes(page, {'<', 'p', '>'});
        testing::PortMap map;
        map.Map("COM1", "/nonexistent/ttyUSB0");
        testing::CurrentDirectoryGuard previousDirectory;
        fs::current_path(start.path());
        testing::RecordingMessageBox messages;
        QStringList asked;
        {
            // This opener takes the place of the desktop's. It notes the path it was given and
            // returns false, the answer for a page that nothing opened. asked is declared outside
            // the block, so the captured reference stays valid as long as shell lives.
            ZarnelApplication shell(messages, [&asked](const QString& path) {
                asked << path;
                return false;
            });
            QVERIFY(shell.InitInstance());
            messages.messages.clear();  // "Configuration file not found !"
            shell.mainFrame()->Action(commands::kHelp.id)->trigger();
            shell.ExitInstance();
        }
        // The opener is tried once, with the full path of the page and not just its file name.
        QCOMPARE(asked, QStringList{QString::fromStdString(page)});
        QCOMPARE(messages.messages.size(), std::size_t{1});
        QCOMPARE(messages.messages[0].icon, MessageBox::Icon::Warning);
        QCOMPARE(messages.messages[0].text,
                 "No browser could be opened for the help page " + page + ".");
        QCOMPARE(messages.messages[0].caption, std::string("Zarnel"));
    }

    // Run from its build folder, as the quick start does, the program
    // finds the page where it looks for the installed one.
    void theBuildsProgramFindsThePage() {
#ifdef ZARNEL_PROGRAM_DIR
        QFile page(ZarnelApplication::InstalledHelpPageOf(ZARNEL_PROGRAM_DIR));
        QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
        QFile source(ZARNEL_HELP_SOURCE);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // Compares whole contents, so an outdated or cut copy in the build folder fails even
        // though it opens.
        QCOMPARE(page.readAll(), source.readAll());
#else
        QSKIP("this build's install layout puts the page outside the build folder");
#endif
    }

  private:
    // A member, so its address stays valid from initTestCase to cleanupTestCase, the time it is
    // registered with Qt.
    FakeDesktopHandler handler_;
};

QTEST_MAIN(HelpPageTest)
#include "help_page_test.moc"
