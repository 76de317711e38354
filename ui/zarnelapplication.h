#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/receivehistory.h"
#include "core/zarnelapp.h"
#include "serial/portlink.h"
#include "ui/bytepath.h"
#include "ui/inisettings.h"
#include "ui/qtmessagebox.h"
#include "ui/zarneldoc.h"

class QDialog;

namespace zarnel {

class CMainFrame;
class CSendDialog;
class RecordMenu;

// The window side of the application object: start-up (InitInstance) and
// shutdown (ExitInstance) around the Qt event loop, the main window, the
// document, and the commands that belong to the application. The state it
// works on is the CZarnelApp it owns; the serial link runs the worker.
// Needs a QApplication to exist.
class ZarnelApplication final : public QObject {
    Q_OBJECT

  public:
    // Opens a file with the desktop's handler for it; false when none
    // could be started.
    using FileOpener = std::function<bool(const QString& path)>;
    // Runs a modal dialog and gives its result; tests answer for the user.
    using DialogRunner = std::function<int(QDialog& dialog)>;

    // messageBox shows the start-up and shutdown warnings (no owner window)
    // and must outlive the object. openFile defaults to the desktop's handler.
    // The port talks to the device through driver (tests give a fake),
    // which must outlive the object.
    explicit ZarnelApplication(MessageBox& messageBox, FileOpener openFile = {},
                               PortDriver& driver = PortDriver::System());
    ~ZarnelApplication() override;

    // Start-up; false ends the program (after ExitInstance).
    [[nodiscard]] bool InitInstance();
    // Shutdown, after the event loop: the window goes (and the worker with
    // it), the settings are saved, the port is closed. Returns the exit code.
    int ExitInstance();

    // Rebuilds the port description and, with a view, the caption.
    void BuildPortDescription();

    void OnAppAbout();
    void OnHelp();
    void OnSend();
    void OnPortSettings();
    void OnScreenSettings();

    // For tests: how modal dialogs run, and where their messages go
    // (default: a box owned by the dialog).
    void SetDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }
    void SetDialogMessageBox(MessageBox* messageBox) { dialogMessages_ = messageBox; }
    // Where Help looks when the start directory has no help page; by
    // default the page installed with the program, found from its folder.
    void SetInstalledHelpPage(QString path) { installedHelpPage_ = std::move(path); }
    // The installed page as the program in programDir finds it; a build
    // folder holds a copy where its program looks.
    [[nodiscard]] static QString InstalledHelpPageOf(const QString& programDir);
    [[nodiscard]] const QString& installedHelpPage() const { return installedHelpPage_; }

    [[nodiscard]] CZarnelApp& app() { return app_; }
    [[nodiscard]] PortLink& link() { return path_.link(); }
    [[nodiscard]] BytePath& bytePath() { return path_; }
    [[nodiscard]] CMainFrame* mainFrame() const { return frame_.get(); }
    [[nodiscard]] CZarnelDoc& document() { return document_; }
    [[nodiscard]] CSendDialog* sendDialog() const { return sendDialog_.get(); }
    [[nodiscard]] ReceiveHistory* history() const { return path_.history(); }
    [[nodiscard]] RecordMenu* recordMenu() const { return recordMenu_; }

    // Zarnel.ini in the start directory.
    [[nodiscard]] std::string IniFilePath() const;

  private:
    void DestroyMainWindow();
    // The receive history, recording from before the worker starts.
    void StartHistory();
    void AddRecordMenu();
    // Lets the send line see the Send dialog's unit length and byte order.
    void WireSendLine();

    MessageBox& messageBox_;
    CZarnelApp app_;
    // Zarnel.ini beside the configuration file; set at start-up.
    std::unique_ptr<IniSettingsFile> iniFile_;
    // The worker, the history (made at start-up with the bound from
    // Zarnel.ini) and the view's lines; outlives the window.
    BytePath path_;
    QtMessageBox recordMessages_;       // owned by the main window once it exists
    RecordMenu* recordMenu_ = nullptr;  // owned by the main window
    CZarnelDoc document_;
    std::unique_ptr<CMainFrame> frame_;
    // Made by the first Send command; lives until shutdown, after the worker.
    std::unique_ptr<CSendDialog> sendDialog_;
    FileOpener openFile_;
    DialogRunner runDialog_;
    // Looks again, while the port is open, for other programs holding it.
    QTimer holderCheck_;
    MessageBox* dialogMessages_ = nullptr;
    QString installedHelpPage_;
};

}  // namespace zarnel
