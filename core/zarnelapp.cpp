/*
 * Keeps the state that the window thread and the port worker share, and ties the settings to the
 * configuration file. The start directory should be captured before a load or a save, since both
 * build the file's path from it. A load that meets an unreadable file keeps a copy of the current
 * settings, and that copy blocks later saves. Status text, device number, notice and port settings
 * are copied in and out under statusLock, so no caller holds a reference to a value the other
 * thread may change.
 */
#include "core/zarnelapp.h"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "core/apptexts.h"
#include "core/settingsfile.h"
#include "core/syserror.h"

namespace zarnel {

CZarnelApp::CZarnelApp(MessageBox& messageBox) : messageBox_(messageBox) {}

void CZarnelApp::CaptureStartDirectory() {
    // No fixed limit: a directory path longer than any buffer must still
    // name the right directory, never a truncated one.
    std::vector<char> buffer(1024);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            // The current directory was removed or cannot be read: the
            // file then cannot be found there either, and "." reports it.
            startDirectory = ".";
            return;
        }
        // ERANGE says only that the path did not fit, so the size goes from 1024 to 2048, 4096 and
        // on until it does.
        buffer.resize(buffer.size() * 2);
    }
    startDirectory = buffer.data();
}

std::string CZarnelApp::ConfigFilePath() const {
    if (startDirectory.empty()) {
        return texts::kConfigFileName;
    }
    std::string path = startDirectory;
    // A start directory of "/" already ends in the separator.
    if (path.back() != '/') {
        path += '/';
    }
    return path + texts::kConfigFileName;
}

bool CZarnelApp::LoadSettings() {
    const std::string path = ConfigFilePath();
    RemoveStaleSaveFiles(path);
    const FileResult result = ReadSettingsFile(path, settings);
    if (result.ok()) {
        return true;
    }
    // A missing file leaves unreadFileSettings_ empty, so a later save may create it.
    if (result.error == ENOENT) {
        messageBox_.Show(MessageBox::Icon::Warning, texts::kConfigNotFound,
                         texts::kConfigNotFoundCaption);
    } else {
        // Serves twice: its presence makes SaveSettingsQuietly refuse to write, and its content
        // tells SaveSettings whether the user changed anything since.
        unreadFileSettings_ = settings.Encode();
        messageBox_.Show(MessageBox::Icon::Warning,
                         std::string(texts::kConfigNotRead) + "\n" + result.Text(),
                         texts::kConfigNotFoundCaption);
    }
    return false;
}

bool CZarnelApp::SaveSettingsQuietly() {
    return !unreadFileSettings_ && WriteSettingsFile(ConfigFilePath(), settings).ok();
}

bool CZarnelApp::SaveSettings() {
    if (SaveSettingsQuietly()) {
        return true;
    }
    // Unchanged settings in place of an unread file were never the user's:
    // nothing is lost, so nothing is said.
    if (unreadFileSettings_ && settings.Encode() == *unreadFileSettings_) {
        return false;
    }
    messageBox_.Show(MessageBox::Icon::Warning, texts::kConfigNotSaved,
                     texts::kConfigNotSavedCaption);
    return false;
}

std::string CZarnelApp::StatusText() const {
    std::lock_guard lock(statusLock);
    return statusText;
}

void CZarnelApp::SetStatusText(std::string text) {
    std::lock_guard lock(statusLock);
    statusText = std::move(text);
}

}  // namespace zarnel

namespace zarnel {

void CZarnelApp::ReportError(const std::string& caption, int errorCode) {
    // errno is read first, before building the text can change it.
    const int error = errorCode != 0 ? errorCode : errno;
    SetStatusText(caption + SystemErrorText(error));
}

void CZarnelApp::SetOpenDevice(std::uint64_t device) {
    std::lock_guard lock(statusLock);
    openDevice = device;
    portNotice.clear();
}

std::uint64_t CZarnelApp::OpenDevice() const {
    std::lock_guard lock(statusLock);
    return openDevice;
}

bool CZarnelApp::SetPortNotice(std::uint64_t device, std::string notice) {
    std::lock_guard lock(statusLock);
    // A check of device 5 that ends after device 7 was opened is dropped here, and an unchanged
    // notice asks for no redraw.
    if (device == 0 || device != openDevice || notice == portNotice) {
        return false;
    }
    portNotice = std::move(notice);
    return true;
}

std::string CZarnelApp::PortNotice() const {
    std::lock_guard lock(statusLock);
    return portNotice;
}

void CZarnelApp::PublishPortSettings() {
    // Copied before the lock is taken, which is then held only for the move.
    PortOpenSettings open{settings, extra.otherBaudRate};
    std::lock_guard lock(statusLock);
    openSettings_ = std::move(open);
}

void CZarnelApp::RequestReconnect() {
    PublishPortSettings();
    // Set after publishing: a worker that saw the flag first could clear it and reopen with the
    // old settings.
    reconnectRequested.store(true, std::memory_order_release);
}

CZarnelApp::PortOpenSettings CZarnelApp::PortSettingsForOpen() const {
    std::lock_guard lock(statusLock);
    return openSettings_;
}

}  // namespace zarnel
