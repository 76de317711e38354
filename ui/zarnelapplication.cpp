#include "ui/zarnelapplication.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "display/zarnelview.h"
#include "serial/porttables.h"
#include "ui/aboutdialog.h"
#include "ui/commands.h"
#include "ui/mainframe.h"

// The icons are compiled into this static library; the linker keeps them
// only when something refers to their registration.
static void InitResources() {
    Q_INIT_RESOURCE(zarnel);
}

namespace zarnel {

ZarnelApplication::ZarnelApplication(MessageBox& messageBox, FileOpener openFile)
    : app_(messageBox), link_(app_), openFile_(std::move(openFile)) {
    InitResources();
    if (!openFile_) {
        openFile_ = [](const QString& path) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        };
    }
}

ZarnelApplication::~ZarnelApplication() {
    DestroyMainWindow();
}

bool ZarnelApplication::InitInstance() {
    app_.CaptureStartDirectory();
    app_.LoadSettings();  // a failure has shown its warning; the defaults stay
    BuildPortDescription();

    // The profile Qt keeps for the program lives under these names.
    QCoreApplication::setOrganizationName("Local AppWizard-Generated Applications");
    QCoreApplication::setApplicationName(commands::kAppTitle);

    // Creating the window creates the view, which starts the port worker.
    frame_ = std::make_unique<CMainFrame>(app_, link_, document_);
    if (!frame_->OnCreate()) {
        return false;
    }
    connect(frame_->Action(commands::kAbout.id), &QAction::triggered, this,
            &ZarnelApplication::OnAppAbout);
    connect(frame_->Action(commands::kHelp.id), &QAction::triggered, this,
            &ZarnelApplication::OnHelp);
    frame_->view()->OnInitialUpdate();
    frame_->resize(800, 500);
    frame_->show();
    return true;
}

void ZarnelApplication::DestroyMainWindow() {
    // The view's destruction stops the worker and waits for its end.
    frame_.reset();
}

int ZarnelApplication::ExitInstance() {
    DestroyMainWindow();
    app_.SaveSettings();  // a failure has shown its warning
    link_.ClosePort();
    return 0;
}

void ZarnelApplication::BuildPortDescription() {
    app_.portDescription = zarnel::BuildPortDescription(app_.settings);
    if (frame_ != nullptr) {
        document_.SetTitle(QString::fromLocal8Bit(app_.portDescription.c_str()));
    }
}

void ZarnelApplication::OnAppAbout() {
    CAboutDialog about(frame_.get());
    about.exec();
}

void ZarnelApplication::OnHelp() {
    const QString path = QString::fromLocal8Bit(app_.startDirectory.c_str()) + "/help.html";
    // A missing page is not reported: there is nothing to open.
    if (QFileInfo::exists(path)) {
        openFile_(path);
    }
}

}  // namespace zarnel
