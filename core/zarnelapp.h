#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/blockbus.h"
#include "core/bytecounter.h"
#include "core/extrasettings.h"
#include "core/linestate.h"
#include "core/messagebox.h"
#include "core/monitorsettings.h"
#include "core/sendqueue.h"

namespace zarnel {

class MonitorView;

// The application's state: the settings, the port's state, the counters and
// status text that the view shows, the send queue between the senders (the
// Send dialog, the send line) and the port worker, and the directory the
// program started in.
//
// Two threads share it: the user-interface thread and the port worker.
// Flags, counters and links are atomics; the comments give the orderings
// that matter. The only locks are portLock (held by the worker for its
// whole run), the status text's own lock and the send queue's own lock.
class CZarnelApp {
  public:
    // messageBox shows the warnings of loading and saving; it must outlive
    // the object.
    explicit CZarnelApp(MessageBox& messageBox);
    CZarnelApp(const CZarnelApp&) = delete;
    CZarnelApp& operator=(const CZarnelApp&) = delete;
    ~CZarnelApp() = default;

    // Records the process's current directory as the start directory; the
    // configuration file and the help page are looked for there for the
    // whole run, whatever the current directory later becomes.
    void CaptureStartDirectory();

    // Reads the configuration file of the start directory into settings,
    // after removing what killed saves left beside it. A missing file shows
    // "Configuration file not found !"; one that is there but cannot be
    // read (or is not a regular file) shows "Configuration file can not be
    // read !" and the system's text, and is then never replaced. Either
    // way the settings stay as they were.
    bool LoadSettings();
    // Writes settings to the configuration file of the start directory;
    // a failure shows "Can not save onfiguration !" and leaves the previous
    // file whole. A file the load could not read is left alone; the warning
    // then comes only when the settings were changed since.
    bool SaveSettings();
    // The same save without any message, for an exit where nothing can be
    // shown any more; false when nothing was written.
    [[nodiscard]] bool SaveSettingsQuietly();

    // The full path of the configuration file in the start directory.
    [[nodiscard]] std::string ConfigFilePath() const;

    // Why the port is not open; written by the worker, read for drawing.
    [[nodiscard]] std::string StatusText() const;
    void SetStatusText(std::string text);

    // Replaces the status text with caption directly followed by the
    // system's text for errorCode, an errno value; 0 stands for the calling
    // thread's errno, which must then still be the failed call's.
    void ReportError(const std::string& caption, int errorCode);

    MonitorSettings settings;
    // The settings kept in the second file; user-interface thread only.
    ExtraSettings extra;
    // Held by the port worker for its whole run; the user-interface thread
    // takes it only to wait for the worker's end.
    std::mutex portLock;
    // Written once at start-up, before the worker exists.
    std::string startDirectory;
    // Set (release) by the user-interface thread after it published new
    // port settings; the worker clears it and then opens with them.
    std::atomic<bool> reconnectRequested{false};

    // What an open of the port takes from the settings, as a value: the
    // worker never reads the window's settings while it opens.
    struct PortOpenSettings {
        MonitorSettings settings;
        std::uint32_t otherBaudRate = 0;
    };
    // User-interface thread: copies settings and the other rate for the
    // next open (the worker's start does it too).
    void PublishPortSettings();
    // User-interface thread: publishes, then asks the worker to reopen.
    void RequestReconnect();
    // Worker thread: the settings last published.
    [[nodiscard]] PortOpenSettings PortSettingsForOpen() const;

    // The device number of the open port (0 while closed) and what is known
    // about other programs holding it ("COM1 is also open in PID ...").
    // The worker sets the device, which clears the notice; a notice is
    // kept only for the device it was found for, so a late check of a
    // device that went cannot label the next one. SetPortNotice is true
    // when the notice changed (the status line then needs drawing). Any
    // thread.
    void SetOpenDevice(std::uint64_t device);
    [[nodiscard]] std::uint64_t OpenDevice() const;
    bool SetPortNotice(std::uint64_t device, std::string notice);
    [[nodiscard]] std::string PortNotice() const;
    // User-interface thread only.
    std::string portDescription;
    std::atomic<bool> running{true};
    // The live monitor view, which the worker asks for repaints of the
    // status line; set before the worker starts and cleared only after it
    // has ended.
    std::atomic<MonitorView*> view{nullptr};
    // Every block the worker reads or writes goes to the members of this
    // bus: the receive history, the view's lines, a running capture.
    BlockBus blocks;
    ByteCounter bytesRead{0};
    std::atomic<bool> portOpen{false};
    // The jobs of the senders, which the worker writes in turn; the queue
    // has its own lock.
    SendQueue sendQueue;
    ByteCounter bytesWritten{0};
    // Whether the worker shows each finished pass in the view. Set by the
    // window thread; a flag that publishes nothing, so relaxed both ways.
    std::atomic<bool> echoSentData{false};

    // The modem lines and error counts the worker reads, and the window's
    // requests to set DTR and RTS, pulse them or send a break.
    LineState line;

  private:
    MessageBox& messageBox_;
    // Set by a load that found a file it could not read: the settings the
    // program started on instead, which a save must not put in its place.
    std::optional<MonitorSettings::Image> unreadFileSettings_;
    // guards statusText, openDevice, portNotice and openSettings_
    mutable std::mutex statusLock;
    PortOpenSettings openSettings_;
    std::string statusText;
    std::uint64_t openDevice = 0;
    std::string portNotice;
};

}  // namespace zarnel
