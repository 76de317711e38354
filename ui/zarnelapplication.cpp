#include "ui/zarnelapplication.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

#include "core/formats.h"
#include "display/zarnelview.h"
#include "send/senddialog.h"
#include "send/sendlinebar.h"
#include "serial/portmap.h"
#include "serial/porttables.h"
#include "serial/remoteaddress.h"
#include "ui/aboutdialog.h"
#include "ui/commands.h"
#include "ui/dialogtexts.h"
#include "ui/linecontrols.h"
#include "ui/mainframe.h"
#include "ui/portpane.h"
#include "ui/qtmessagebox.h"
#include "ui/recordmenu.h"
#include "ui/settingsdialog.h"
#include "ui/stardialog.h"

// The icons are compiled into this static library; the linker keeps them
// only when something refers to their registration.
static void InitResources() {
    Q_INIT_RESOURCE(zarnel);
}

namespace zarnel {

ZarnelApplication::ZarnelApplication(MessageBox& messageBox, FileOpener openFile,
                                     PortDriver& driver)
    : messageBox_(messageBox),
      app_(messageBox),
      path_(app_, driver),
      openFile_(std::move(openFile)),
      installedHelpPage_(InstalledHelpPageOf(QCoreApplication::applicationDirPath())) {
    InitResources();
    runDialog_ = [](QDialog& dialog) { return dialog.exec(); };
    if (!openFile_) {
        openFile_ = [](const QString& path) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        };
    }
}

ZarnelApplication::~ZarnelApplication() {
    DestroyMainWindow();
    // The worker has ended with the window; the path takes its members
    // off the bus as it goes.
}

bool ZarnelApplication::InitInstance() {
    app_.CaptureStartDirectory();
    app_.LoadSettings();  // a failure has shown its warning; the defaults stay
    iniFile_ = std::make_unique<IniSettingsFile>(IniFilePath());
    app_.extra = iniFile_->Load();
    StartHistory();
    BuildPortDescription();

    // The profile Qt keeps for the program lives under these names.
    QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QCoreApplication::setApplicationName(texts::kAppTitle);

    // Creating the window creates the view, which starts the port worker.
    frame_ = std::make_unique<CMainFrame>(app_, path_, document_);
    if (!frame_->OnCreate()) {
        return false;
    }
    AddRecordMenu();
    connect(frame_->Action(commands::kAbout.id), &QAction::triggered, this,
            &ZarnelApplication::OnAppAbout);
    connect(frame_->Action(commands::kHelp.id), &QAction::triggered, this,
            &ZarnelApplication::OnHelp);
    connect(frame_->Action(commands::kSend.id), &QAction::triggered, this,
            &ZarnelApplication::OnSend);
    connect(frame_->Action(commands::kPortSettings.id), &QAction::triggered, this,
            &ZarnelApplication::OnPortSettings);
    connect(frame_->Action(commands::kScreenSettings.id), &QAction::triggered, this,
            &ZarnelApplication::OnScreenSettings);
    connect(frame_->lineControls(), &LineControls::portSettingsChanged, this,
            &ZarnelApplication::BuildPortDescription);
    WireSendLine();
    connect(&holderCheck_, &QTimer::timeout, this, [this] {
        if (app_.portOpen.load(std::memory_order_acquire)) {
            path_.link().CheckPortHolders(true);
            frame_->portPane()->Refresh();
        }
    });
    holderCheck_.start(PortLink::kHolderCheckMs);
    frame_->view()->OnInitialUpdate();
    frame_->resize(800, 500);
    frame_->show();
    if (app_.extra.plot.open) {
        frame_->OpenPlot();
    }
    return true;
}

void ZarnelApplication::StartHistory() {
    path_.MakeHistory(app_.extra.historyBytes);
}

// The history's commands join the capture's items in the window's Record
// menu, which sits between View (and the Line menu) and Help.
void ZarnelApplication::AddRecordMenu() {
    recordMessages_.SetOwner(frame_.get());
    recordMenu_ = new RecordMenu(
        app_, *frame_->view(), *path_.history(), frame_.get(),
        [this](QDialog& dialog) { return runDialog_(dialog); },
        [this]() -> MessageBox& {
            return dialogMessages_ != nullptr ? *dialogMessages_ : recordMessages_;
        });
    recordMenu_->Build(frame_->recordMenu());
}

void ZarnelApplication::DestroyMainWindow() {
    // The view's destruction stops the worker and waits for its end.
    recordMenu_ = nullptr;  // goes with the window
    recordMessages_.SetOwner(nullptr);
    frame_.reset();
}

int ZarnelApplication::ExitInstance() {
    DestroyMainWindow();
    app_.SaveSettings();  // a failure has shown its warning
    if (iniFile_ != nullptr) {
        // Nothing to tell: the previous file, or none, stays, and its
        // settings are only conveniences.
        static_cast<void>(iniFile_->Save(app_.extra));
    }
    path_.link().ClosePort();
    // The worker has ended: nothing reads the bytes it was lent any more.
    sendDialog_.reset();
    return 0;
}

std::string ZarnelApplication::IniFilePath() const {
    std::string path = app_.ConfigFilePath();
    const auto dot = path.rfind('.');
    return path.substr(0, dot) + ".ini";
}

void ZarnelApplication::OnPortSettings() {
    QtMessageBox ownBox;
    CStarDialog dialog(app_.settings, dialogMessages_ != nullptr ? *dialogMessages_ : ownBox,
                       frame_.get());
    ownBox.SetOwner(&dialog);  // its messages belong to the dialog
    dialog.SetOtherRate(app_.extra.otherBaudRate);
    if (runDialog_(dialog) != QDialog::Accepted) {
        return;
    }
    app_.extra.otherBaudRate = dialog.otherRate();
    // The new port fields are in place before the request that reads them.
    if (frame_ != nullptr && frame_->portPane() != nullptr) {
        frame_->portPane()->PortChosen();
    }
    app_.RequestReconnect();
    path_.Wake();
    if (frame_ != nullptr && frame_->view() != nullptr) {
        frame_->view()->OnClear();
        frame_->lineControls()->ResetErrors();
        frame_->lineControls()->UpdateMenu();
    }
    BuildPortDescription();
}

void ZarnelApplication::OnScreenSettings() {
    QtMessageBox ownBox;
    CSettingsDialog dialog(app_, dialogMessages_ != nullptr ? *dialogMessages_ : ownBox,
                           frame_.get());
    ownBox.SetOwner(&dialog);
    runDialog_(dialog);
    // Whichever button closed it, the format and the unit length agree.
    MonitorSettings& s = app_.settings;
    const FormatInfo* format = FindFormat(s.formatIndex);
    if (format != nullptr && format->fixedUnitLengthIndex) {
        s.unitLengthIndex = *format->fixedUnitLengthIndex;  // TEXT 1 byte, FLOAT 4 bytes
    } else if (s.columns == 0) {
        s.columns = 1;  // only TEXT may run without a column count
    }
    if (MonitorView* view = app_.view.load(std::memory_order_acquire)) {
        view->RequestRepaint();
    }
}

void ZarnelApplication::OnSend() {
    if (sendDialog_ == nullptr) {
        sendDialog_ = std::make_unique<CSendDialog>(
            app_, path_, [](QWidget* owner) { return std::make_unique<QtMessageBox>(owner); });
    }
    sendDialog_->Show(frame_.get());
}

void ZarnelApplication::WireSendLine() {
    frame_->sendLine()->SetDialogStateReader([this] {
        CSendLineBar::DialogState state;
        if (const CSendDialog* dialog = sendDialog_.get()) {
            state.unitLengthIndex = dialog->unitLengthIndex;
            state.reverseBytes = dialog->reverseBytes;
        }
        return state;
    });
}

void ZarnelApplication::BuildPortDescription() {
    app_.portDescription = zarnel::BuildPortDescription(app_.settings, app_.extra.otherBaudRate);
    // A COM name that leads to another machine says where, after the name.
    if (const std::string where = LocatePort(DeviceName(app_.settings.portIndex)).path;
        LooksRemote(where)) {
        const std::size_t nameEnd = app_.portDescription.find(';');
        app_.portDescription.insert(nameEnd, " (" + where + ")");
    }
    if (frame_ != nullptr) {
        document_.SetTitle(QString::fromLocal8Bit(app_.portDescription.c_str()));
    }
}

void ZarnelApplication::OnAppAbout() {
    CAboutDialog about(frame_.get());
    about.exec();
}

QString ZarnelApplication::InstalledHelpPageOf(const QString& programDir) {
    return QDir::cleanPath(programDir + "/" ZARNEL_DATA_FROM_PROGRAM "/help.html");
}

void ZarnelApplication::OnHelp() {
    // The start directory's own page comes first, as it always has; the
    // page installed with the program is the fallback.
    const QString startPage = QString::fromLocal8Bit(app_.startDirectory.c_str()) + "/help.html";
    for (const QString& page : {startPage, installedHelpPage_}) {
        if (QFileInfo(page).isFile()) {
            if (!openFile_(page)) {
                const QString text = QString(texts::kNoBrowserForHelp).arg(page);
                messageBox_.Show(MessageBox::Icon::Warning, text.toLocal8Bit().toStdString(),
                                 texts::kAppTitle);
            }
            return;
        }
    }
    const QString text = texts::kHelpPageNotFound + startPage + "\n" + installedHelpPage_;
    messageBox_.Show(MessageBox::Icon::Information, text.toLocal8Bit().toStdString(),
                     texts::kAppTitle);
}

}  // namespace zarnel
