#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "core/workercontrol.h"
#include "core/zarnelapp.h"
#include "serial/lineparams.h"
#include "serial/linetimers.h"
#include "serial/portdriver.h"
#include "serial/portevents.h"
#include "serial/portholders.h"
#include "serial/portmap.h"
#include "serial/serialport.h"
#include "serial/wakesignal.h"

namespace zarnel {

// The serial link of the application: opens the configured port and runs
// the port worker, the program's one background thread. The worker owns
// the port for its whole life; each turn it reads what the kernel has and
// publishes it as one block to the members of CZarnelApp::blocks, and
// writes what it can of a pending transmission.
//
// The user-interface thread starts it, wakes it (after a reconnection
// request or a hand-off) and stops it; everything else is the worker's.
class PortLink final : public WorkerControl {
  public:
    // The fixed time-outs of every open: a one-byte read or write gives up
    // after 200 ms.
    static constexpr CommTimeouts kTimeouts{0, 100, 100, 100, 100};
    // The pause between attempts while the port cannot be opened. A
    // network port's pause doubles after each failed attempt and each
    // connection dropped within kSteadyMs, up to kMaxRetryPauseMs, so a
    // server that is down, silent or hangs up at once is not hammered; a
    // connection that lasted, or the user's choice, starts it afresh.
    static constexpr int kRetryPauseMs = 500;
    static constexpr int kMaxRetryPauseMs = 8000;
    static constexpr int kSteadyMs = 10000;

    // app and driver must outlive the link.
    explicit PortLink(CZarnelApp& app, PortDriver& driver = PortDriver::System());
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;
    // Stops the worker if it still runs.
    ~PortLink() override;

    // Starts the worker thread.
    void Start() override;
    // Cuts the worker's current wait short, so that it sees a stop, a
    // reconnection request or a transmission handed over at once. Any thread.
    void Wake() override { wake_.Notify(); }
    // The stop protocol: clears running, waits until the worker has left
    // its loop (it holds portLock until then) and ends the thread. The
    // port stays open; ClosePort releases it.
    void Stop() override;
    // Closes the port at the end, only while the worker does not run: the
    // output gets a moment to leave and the rest is thrown away.
    void ClosePort() { portHandle.Close(SerialPort::kExitOutputMs); }

    // Looks for other processes holding the open port and keeps what it
    // finds as the application's port notice; a changed notice is drawn
    // at once, whether bytes arrive or not. A scan of the process table
    // costs milliseconds (see bench/port_holders_bench), so the worker
    // scans once after opening, and the window thread checks every
    // kHolderCheckMs after (periodic), scanning only when the gate says
    // the answer may have changed. Any thread.
    void CheckPortHolders(bool periodic = false);
    static constexpr int kHolderCheckMs = 10000;

    // For a program without a window; both set before Start. The device
    // path to open in place of the COM name of the settings (empty: the
    // settings' name through the port map), and who is told of each open,
    // failed open and loss (null: nobody).
    void SetPortPath(std::string path) { portPath_ = std::move(path); }
    void SetEvents(PortEvents* events) { events_ = events; }
    // What the user is told to do when the port's name has come to lead
    // to another device ("COM1 now leads to /dev/ttyS0: <advice>"). Set
    // before Start.
    void SetMovedAdvice(std::string advice) { movedAdvice_ = std::move(advice); }

    // The line beyond the bytes: how often the input lines and error
    // counters of a device that reports them are read, how long Pulse DTR
    // and Pulse RTS hold the line at the opposite level, and how long
    // Send Break holds the break. The worker keeps reading meanwhile.
    static constexpr int kLineCheckMs = 50;
    static constexpr int kPulseMs = 100;
    static constexpr int kBreakMs = 250;

  private:
    // Tests drive the open step and the port by hand through this seam
    // (tests/support/portlinktestaccess.h).
    friend struct PortLinkTestAccess;

    // (Re)opens the port from the settings; false with statusText set to
    // the reason. choosing: the user chose the port just now (start-up, a
    // reconnection request), so the device its name leads to becomes the
    // port's; otherwise only that device is opened. Worker thread only.
    bool OpenPort(bool choosing = true);
    // OpenPort, the port's state published and the listener told; grows
    // the next pause after a network port's failed retry.
    bool TryOpen(bool choosing, bool portLost);
    // Sets the status text to caption followed by why, and keeps why for
    // the listener.
    void FailOpen(const char* caption, std::string why);
    // The worker's body; returns 0 when running is cleared.
    int PortWorker();
    // The name the port is known by in notices: its path when one was set.
    [[nodiscard]] std::string PortName() const;
    // Tells the listener how an open attempt went; portLost: the device was
    // lost before it, so the worker keeps trying.
    void TellOpen(bool opened, bool portLost);
    // Waits while the port is closed; retries every pause once a
    // reconnection was requested, the device was lost or is not there yet.
    void WaitForPort(bool& portLost);
    // Transfer turns until a reconnection request or a stop; true when the
    // device went away.
    bool TransferTurns();
    static std::int64_t WallClockUs();
    void RepaintAll();
    // The status line (counters, port notice) needs drawing again.
    void RepaintStatusLine();
    // Closes the port after the device went away; the send job that is out
    // ends as lost with the bytes that reached the kernel, those waiting
    // stay for the port's return.
    void PortLost(int error);
    void EndLostJob();
    // Ends the send job that is out once it has nothing more to write
    // (all went, or it was cut off).
    void EndCutJob();
    // Publishes the written part of a send job that just ended (finished,
    // cut off or lost) as one sent block.
    void PublishSentPass(const std::uint8_t* buffer, std::int32_t written);
    // Writes what the turn can of the front send job; true when the device
    // went away.
    bool WriteTurn();
    static constexpr std::size_t kWriteTurnBytes = 256;

    // The line beyond the bytes (worker thread): starts watching the input
    // lines and error counters of the port just opened, or stops and shows
    // them as unknown; reads them when due; carries out the window's
    // requests (LineState), reporting those the device refuses.
    void StartLineWatch();
    void StopLineWatch();
    void WatchLine();
    void ServeLineRequests();
    // Carries on with the pulses, the break and the port's drain, and
    // caps the next read or write wait to when the next of them is due.
    void ServeTimedLine();
    void ReadLineErrors();

    LineParams lineParams;
    SerialPort portHandle;
    // Worker thread: the pulses and the break under way on the open port.
    LineTimers lineTimers_{portHandle};
    CZarnelApp& app_;
    WakeSignal wake_;
    std::thread thread_;
    std::string procRoot_ = "/proc";
    std::string portPath_;
    PortEvents* events_ = nullptr;
    HolderScanGate holderGate_;
    // Worker thread: the last open failed because the device is not there
    // (or the server is down or silent), or the name led elsewhere.
    bool deviceMissing_ = false;
    bool moved_ = false;
    // Worker thread: the last attempt was at a network port.
    bool remote_ = false;
    // Worker thread: the reason alone of the last failed open.
    std::string failureWhy_;
    // Worker thread: the device the chosen name led to when it was chosen
    // (PortPath::device); reopening after a loss opens nothing else.
    std::string chosenDevice_;
    // Where names without a port map entry lead; tests point it elsewhere.
    std::string defaultDevices_ = kDefaultDevices;
    std::string movedAdvice_ = "choose Port Settings to use it";
    // Worker thread: the pause before the next retry, and when the port
    // last opened.
    int retryPauseMs_ = kRetryPauseMs;
    std::chrono::steady_clock::time_point openedAt_{};
    // Worker thread: what the open device answers about its line, when it
    // is read next, and its counters' readings at the last open or Clear.
    bool linesReported_ = false;
    bool errorsCounted_ = false;
    std::chrono::steady_clock::time_point nextLineCheck_{};
    // The read wait's cap that watching the line needs (0: none).
    int watchCapMs_ = 0;
    // Worker thread: the port's waits are capped for a pulse, a break or a
    // drain, and must be put back to watchCapMs_ once those end.
    bool timedCaps_ = false;
    // How long pulses and breaks last; tests lengthen them (set before Start).
    int pulseMs_ = kPulseMs;
    int breakMs_ = kBreakMs;
    LineErrorCounts errorBase_;
    // Worker thread: the output levels (LineState::Output) the open set
    // and the accepted requests since; a refusal reports them.
    std::uint32_t outputLevels_ = 0;
};

}  // namespace zarnel
