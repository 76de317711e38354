#include "serial/portlink.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <span>
#include <vector>

#include "core/monitorview.h"
#include "core/syserror.h"
#include "serial/portmap.h"
#include "serial/remoteaddress.h"
#include "serial/porttables.h"
#include "serial/serialtexts.h"

namespace zarnel {

static_assert(SerialPort::kDrainMaxMs == 2000, "texts::kOutputFlushed names the drain's bound");

PortLink::PortLink(CZarnelApp& app, PortDriver& driver) : portHandle(driver, wake_), app_(app) {}

PortLink::~PortLink() {
    if (thread_.joinable()) {
        Stop();
    }
}

void PortLink::Start() {
    app_.PublishPortSettings();
    thread_ = std::thread([this] { PortWorker(); });
}

void PortLink::Stop() {
    app_.running.store(false, std::memory_order_release);
    Wake();
    {
        // The worker holds portLock from its start to its end.
        std::lock_guard wait(app_.portLock);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void PortLink::FailOpen(const char* caption, std::string why) {
    app_.SetStatusText(caption + why);
    failureWhy_ = std::move(why);
}

bool PortLink::OpenPort(bool choosing) {
    // A pulse or break of the port that goes ends with it.
    static_cast<void>(lineTimers_.EndAll());
    StopLineWatch();
    portHandle.Close();
    app_.SetOpenDevice(0);
    holderGate_.Stop();
    deviceMissing_ = moved_ = remote_ = false;
    failureWhy_.clear();

    const CZarnelApp::PortOpenSettings open = app_.PortSettingsForOpen();
    const PortPath port = portPath_.empty()
                              ? LocatePort(DeviceName(open.settings.portIndex), defaultDevices_)
                              : PortPath{portPath_, {}, portPath_};
    if (!port.refusal.empty()) {
        FailOpen(texts::kOpenPortFailed, " " + port.refusal);
        return false;
    }
    if (port.path.empty()) {
        FailOpen(texts::kOpenPortFailed, SystemErrorText(ENODEV));
        return false;
    }
    // The device is the user's choice: after a loss the name may lead
    // elsewhere (the link removed, so the name falls back to the default
    // device, or pointed at another terminal), and that is never opened
    // unasked. The name is looked at again every pause, so a link that
    // comes back to the chosen device is reopened.
    if (choosing || chosenDevice_.empty()) {
        chosenDevice_ = port.device;
    } else if (port.device != chosenDevice_) {
        moved_ = deviceMissing_ = true;
        app_.SetStatusText(PortName() + " now leads to " + port.device + ": " + movedAdvice_);
        return false;
    }
    const std::string& path = chosenDevice_;
    remote_ = LooksRemote(path);
    if (remote_ && events_ != nullptr) {
        events_->Connecting();
    }
    const auto keepWaiting = [this] { return app_.running.load(std::memory_order_acquire); };
    if (const int error = portHandle.Open(path, keepWaiting); error != 0) {
        // A device not plugged in yet (or a port map link to one) is
        // looked for again, as is a server that is down or out of reach;
        // other refusals wait for the user.
        deviceMissing_ = error == ENOENT || error == ENODEV || error == ENXIO ||
                         error == ECONNREFUSED || error == ETIMEDOUT || error == EHOSTUNREACH ||
                         error == ENETUNREACH || error == ECONNRESET;
        FailOpen(texts::kOpenPortFailed, portHandle.OpenFailure().empty()
                                             ? SystemErrorText(error)
                                             : portHandle.OpenFailure());
        return false;
    }
    int error = BuildLineParams(open.settings, lineParams, open.otherBaudRate) ? 0 : EINVAL;
    if (error == 0) {
        error = portHandle.SetLineParams(lineParams);
    }
    if (error == kRateNotReached) {
        const std::uint32_t reached = portHandle.ReachedRate();
        portHandle.Close();
        app_.SetStatusText(std::string(texts::kSetPortStateFailed) +
                           (reached != 0 ? std::string(texts::kRateNotSupported) + " (got " +
                                               std::to_string(reached) + ")"
                                         : std::string(texts::kRateNotSupportedHere)));
        return false;
    }
    if (error != 0) {
        // A network port whose server dropped the connection while the
        // settings were asked for is tried again, as after a refusal, and
        // so is one whose server never answered the option: it may be
        // starting up, or busy.
        deviceMissing_ = error == ECONNRESET || (remote_ && error == EPROTONOSUPPORT);
        const std::string failure = portHandle.OpenFailure();
        portHandle.Close();
        FailOpen(texts::kSetPortStateFailed, failure.empty() ? SystemErrorText(error) : failure);
        return false;
    }
    if (const int timeoutError = portHandle.SetTimeouts(kTimeouts); timeoutError != 0) {
        portHandle.Close();
        FailOpen(texts::kSetPortTimeoutsFailed, SystemErrorText(timeoutError));
        return false;
    }
    // Whatever was half received belongs to the device or the settings
    // that went: the next unit starts afresh on a line of its own.
    app_.blocks.PublishReopen(WallClockUs());
    outputLevels_ = 0;
    if (lineParams.fDtrControl() != DTR_CONTROL_DISABLE) {
        outputLevels_ |= LineState::kDtrOn;
    }
    if (lineParams.fRtsControl() == RTS_CONTROL_ENABLE ||
        lineParams.fRtsControl() == RTS_CONTROL_HANDSHAKE) {
        outputLevels_ |= LineState::kRtsOn;
    }
    app_.SetOpenDevice(portHandle.DeviceNumber());
    openedAt_ = std::chrono::steady_clock::now();
    holderGate_.Watch(path);
    CheckPortHolders();
    StartLineWatch();
    return true;
}

void PortLink::CheckPortHolders(bool periodic) {
    const std::uint64_t device = app_.OpenDevice();
    if (device == 0 || (periodic && !holderGate_.ScanDue())) {
        return;
    }
    const std::vector<PortHolder> holders =
        FindPortHolders(device, procRoot_, static_cast<int>(::getpid()));
    if (app_.SetPortNotice(device, PortHoldersText(PortName(), holders))) {
        RepaintStatusLine();
    }
}

std::string PortLink::PortName() const {
    return portPath_.empty() ? DeviceName(app_.settings.portIndex) : portPath_;
}

void PortLink::TellOpen(bool opened, bool portLost) {
    if (events_ == nullptr) {
        return;
    }
    if (opened) {
        events_->Opened();
    } else if (moved_) {
        events_->Moved(app_.StatusText());
    } else {
        const std::string status = app_.StatusText();
        events_->OpenFailed({status, failureWhy_, portLost || deviceMissing_, remote_});
    }
}

bool PortLink::TryOpen(bool choosing, bool portLost) {
    if (choosing) {
        retryPauseMs_ = kRetryPauseMs;
    }
    const bool opened = OpenPort(choosing);
    app_.portOpen.store(opened, std::memory_order_release);
    TellOpen(opened, portLost);
    if (!opened && remote_ && (portLost || deviceMissing_)) {
        retryPauseMs_ = std::min(retryPauseMs_ * 2, kMaxRetryPauseMs);
    }
    return opened;
}

void PortLink::RepaintAll() {
    if (MonitorView* view = app_.view.load(std::memory_order_acquire)) {
        view->RequestRepaint();
    }
}

void PortLink::RepaintStatusLine() {
    if (MonitorView* view = app_.view.load(std::memory_order_acquire)) {
        view->RequestRepaint(Rect{0, 0, 1000, app_.settings.font.DrawnHeight()});
    }
}

void PortLink::PortLost(int error) {
    EndLostJob();
    static_cast<void>(lineTimers_.EndAll());
    StopLineWatch();
    portHandle.Close();
    app_.SetOpenDevice(0);
    holderGate_.Stop();
    app_.portOpen.store(false, std::memory_order_release);
    app_.ReportError(texts::kPortLost, error);
    // A connection dropped soon after it was made is a server that hangs
    // up on each one: it is tried less and less often.
    const bool steady =
        std::chrono::steady_clock::now() - openedAt_ >= std::chrono::milliseconds(kSteadyMs);
    retryPauseMs_ = remote_ && !steady ? std::min(retryPauseMs_ * 2, kMaxRetryPauseMs)
                                       : kRetryPauseMs;
    if (events_ != nullptr) {
        const std::string status = app_.StatusText();
        events_->Lost(status, remote_ && error == ECONNRESET ? "the server closed the connection"
                                                            : SystemErrorText(error));
    }
}

void PortLink::EndLostJob() {
    const SendJob* job = app_.sendQueue.Out();
    if (job == nullptr) {
        return;
    }
    // Bytes still in the port's own block never reached the kernel.
    const std::int64_t written = static_cast<std::int64_t>(job->Written()) -
                                 static_cast<std::int64_t>(portHandle.PendingOutput());
    const auto kept = static_cast<std::int32_t>(std::max<std::int64_t>(written, 0));
    PublishSentPass(job->data(), kept);
    app_.sendQueue.EndFront(SendJob::State::Lost, kept);
}

void PortLink::EndCutJob() {
    const SendJob* job = app_.sendQueue.Out();
    if (job != nullptr && job->Finished()) {
        const std::int32_t written = job->Written();
        PublishSentPass(job->data(), written);
        app_.sendQueue.EndFront(
            written >= job->length() ? SendJob::State::Done : SendJob::State::CutOff, written);
    }
}

void PortLink::PublishSentPass(const std::uint8_t* buffer, std::int32_t written) {
    if (written > 0) {
        app_.blocks.Publish(ByteDirection::Sent, buffer, static_cast<std::size_t>(written),
                            WallClockUs());
    }
}

int PortLink::PortWorker() {
    std::lock_guard hold(app_.portLock);
    // Set when the device went away: it is then tried again every pause
    // until it is back, as after a reconnection request.
    bool portLost = false;
    while (app_.running.load(std::memory_order_acquire)) {
        if (!portLost) {
            // The acquire pairs with the release that published new settings.
            app_.reconnectRequested.exchange(false, std::memory_order_acq_rel);
            TryOpen(true, false);
        }
        WaitForPort(portLost);
        RepaintAll();
        if (!app_.running.load(std::memory_order_acquire)) {
            break;
        }
        if (TransferTurns()) {
            portLost = true;
        }
    }
    // The port stays open after a stop; a pulsed line or a break does not.
    static_cast<void>(lineTimers_.EndAll());
    return 0;
}

void PortLink::WaitForPort(bool& portLost) {
    while (app_.running.load(std::memory_order_acquire) &&
           !app_.portOpen.load(std::memory_order_acquire)) {
        RepaintAll();
        for (;;) {
            if (!app_.running.load(std::memory_order_acquire)) {
                return;
            }
            wake_.Wait(retryPauseMs_);
            // The front job is the port's next even while it is closed (so
            // its sender can say it is held); one cut off meanwhile ends
            // now, not when a port opens again.
            static_cast<void>(app_.sendQueue.Front());
            EndCutJob();
            // A request is the user choosing the port again; it is taken
            // here, so the open that follows is not repeated outside.
            const bool choosing = app_.reconnectRequested.exchange(false, std::memory_order_acq_rel);
            if (choosing || portLost || deviceMissing_) {
                const bool opened = TryOpen(choosing, portLost);
                if (opened) {
                    portLost = false;
                }
                break;
            }
        }
    }
}

std::int64_t PortLink::WallClockUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool PortLink::TransferTurns() {
    do {
        ServeLineRequests();
        ServeTimedLine();
        WatchLine();
        // While a transmission is pending the read takes only what is
        // already there, so sending is not paced by the read time-out;
        // while a break or the output's drain holds it, the read waits
        // (capped to when they are due) instead.
        const bool held = lineTimers_.HoldsOutput() || portHandle.Draining();
        const bool sending = !held && app_.sendQueue.Front() != nullptr;
        std::span<const std::uint8_t> block;
        const TransferResult read = portHandle.ReadBlock(block, !sending);
        if (read.count > 0) {
            // Counted first, so that a repaint the block asks for shows it.
            app_.bytesRead.fetch_add(block.size(), std::memory_order_relaxed);
            app_.blocks.Publish(ByteDirection::Received, block.data(), block.size(), WallClockUs());
        } else if (read.lost) {
            PortLost(read.error);
            return true;
        }
        if (!held && WriteTurn()) {
            return true;
        }
    } while (!app_.reconnectRequested.load(std::memory_order_acquire) &&
             app_.running.load(std::memory_order_acquire));
    return false;
}

bool PortLink::WriteTurn() {
    SendJob* job = app_.sendQueue.Front();
    if (job == nullptr) {
        return false;
    }
    const std::uint8_t* bytes = job->data();
    // Up to a block's worth a turn, so that a flood coming in does not pace
    // what goes out; a byte the line does not take in time ends the turn.
    std::size_t taken = 0;
    bool lost = false;
    int error = 0;
    while (taken < kWriteTurnBytes && !job->Finished()) {
        const TransferResult written = portHandle.WriteByte(bytes[job->Written()]);
        if (written.count == 1) {
            job->Advance();
            ++taken;
        }
        if (written.lost) {
            lost = true;
            error = written.error;
            break;
        }
        if (written.count == 0) {
            break;
        }
    }
    if (taken > 0) {
        app_.bytesWritten.fetch_add(taken, std::memory_order_relaxed);
        RepaintStatusLine();
    }
    if (lost) {
        // The job ends here; it never goes on on whatever device comes next
        // under the name. The jobs waiting stay for the port's return.
        PortLost(error);
        return true;
    }
    EndCutJob();
    return false;
}

void PortLink::StartLineWatch() {
    // What was asked while no port was open belonged to the device before;
    // the levels asked for are in the settings this open applied.
    static_cast<void>(app_.line.TakeRequests());
    std::uint32_t lines = 0;
    const int linesError = portHandle.ReadInputLines(lines);
    // A device without modem lines (a pseudo-terminal) is not asked again
    // until the next open: no error, no turns spent on it.
    linesReported_ = linesError == 0;
    app_.line.PublishLines(linesReported_                   ? (lines | LineState::kReported)
                           : portHandle.RemoteWithoutLine() ? std::uint32_t{LineState::kNoLine}
                                                            : 0);
    errorsCounted_ = portHandle.ReadErrorCounts(errorBase_) == 0;
    app_.line.PublishErrors({}, errorsCounted_);
    const bool watching = linesReported_ || errorsCounted_;
    watchCapMs_ = watching ? kLineCheckMs : 0;
    portHandle.LimitReadWait(watchCapMs_);
    nextLineCheck_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLineCheckMs);
}

void PortLink::StopLineWatch() {
    linesReported_ = errorsCounted_ = false;
    watchCapMs_ = 0;
    portHandle.LimitReadWait(0);
    app_.line.PublishLines(0);
    app_.line.PublishErrors({}, false);
}

void PortLink::WatchLine() {
    if (!linesReported_ && !errorsCounted_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLineCheck_) {
        return;
    }
    nextLineCheck_ = now + std::chrono::milliseconds(kLineCheckMs);
    if (linesReported_) {
        std::uint32_t lines = 0;
        if (portHandle.ReadInputLines(lines) == 0) {
            app_.line.PublishLines(lines | LineState::kReported);
        }
    }
    if (errorsCounted_) {
        ReadLineErrors();
    }
}

void PortLink::ReadLineErrors() {
    LineErrorCounts counts;
    if (portHandle.ReadErrorCounts(counts) != 0) {
        return;
    }
    // The counters only grow while the driver stays loaded; one that went
    // back started again, and counts from its new start.
    const auto since = [](std::uint32_t now, std::uint32_t& base) {
        if (now < base) {
            base = 0;
        }
        return now - base;
    };
    const LineErrorCounts shown{since(counts.frame, errorBase_.frame),
                                since(counts.parity, errorBase_.parity),
                                since(counts.overrun, errorBase_.overrun),
                                since(counts.bufferOverrun, errorBase_.bufferOverrun),
                                since(counts.breaks, errorBase_.breaks)};
    app_.line.PublishErrors(shown, true);
}

void PortLink::ServeLineRequests() {
    const std::uint32_t requests = app_.line.TakeRequests();
    if (requests == 0) {
        return;
    }
    // The levels come from the settings the window wrote before asking;
    // only the manual modes (DISABLE, ENABLE) are the user's to set.
    const std::int32_t dtr = app_.settings.dtrControlIndex;
    const std::int32_t rts = app_.settings.rtsControlIndex;
    const bool dtrManual = dtr == DTR_CONTROL_DISABLE || dtr == DTR_CONTROL_ENABLE;
    const bool rtsManual = rts == RTS_CONTROL_DISABLE || rts == RTS_CONTROL_ENABLE;
    const bool dtrOn = dtr == DTR_CONTROL_ENABLE;
    const bool rtsOn = rts == RTS_CONTROL_ENABLE;
    // The user asked for these by name: a device without modem lines (a
    // pseudo-terminal) refuses them like any other failure.
    std::uint32_t refused = 0;
    int error = 0;
    const auto served = [&](std::uint32_t request, int result) {
        if (result != 0) {
            refused |= request;
            error = error != 0 ? error : result;
        }
        return result == 0;
    };
    const auto setLevel = [this](std::uint32_t level, bool on) {
        outputLevels_ = on ? (outputLevels_ | level) : (outputLevels_ & ~level);
    };
    // A level set by hand ends a pulse of its line, which would otherwise
    // put back the level of before.
    if ((requests & LineState::kApplyDtr) != 0 && dtrManual) {
        lineTimers_.DropPulse(TIOCM_DTR);
        if (served(LineState::kApplyDtr, portHandle.SetOutputLine(TIOCM_DTR, dtrOn))) {
            setLevel(LineState::kDtrOn, dtrOn);
        }
    }
    if ((requests & LineState::kApplyRts) != 0 && rtsManual) {
        lineTimers_.DropPulse(TIOCM_RTS);
        if (served(LineState::kApplyRts, portHandle.SetOutputLine(TIOCM_RTS, rtsOn))) {
            setLevel(LineState::kRtsOn, rtsOn);
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if ((requests & LineState::kPulseDtr) != 0 && dtrManual) {
        served(LineState::kPulseDtr, lineTimers_.StartPulse(TIOCM_DTR, dtrOn, pulseMs_, now));
    }
    if ((requests & LineState::kPulseRts) != 0 && rtsManual) {
        served(LineState::kPulseRts, lineTimers_.StartPulse(TIOCM_RTS, rtsOn, pulseMs_, now));
    }
    if ((requests & LineState::kSendBreak) != 0) {
        lineTimers_.StartBreak(breakMs_);
    }
    if ((requests & LineState::kResetErrors) != 0 && errorsCounted_) {
        static_cast<void>(portHandle.ReadErrorCounts(errorBase_));
        app_.line.PublishErrors({}, true);
    }
    if (refused != 0) {
        app_.line.PublishRefusal(refused, error, outputLevels_);
    }
}

void PortLink::ServeTimedLine() {
    portHandle.ContinueDrain();
    if (portHandle.TakeOutputFlushed()) {
        if (app_.SetPortNotice(app_.OpenDevice(), texts::kOutputFlushed)) {
            RepaintStatusLine();
        }
    }
    // This runs once a turn: with no pulse, break or drain under way
    // and the caps already back at the line watch's, there is nothing to
    // time, so the clock is not read.
    const bool timed = !lineTimers_.Idle() || portHandle.Draining();
    if (!timed && !timedCaps_) {
        return;
    }
    timedCaps_ = timed;
    const auto now = std::chrono::steady_clock::now();
    const LineTimers::Refusal refusal = lineTimers_.Serve(now);
    if (refusal.requests != 0) {
        app_.line.PublishRefusal(refusal.requests, refusal.error, outputLevels_);
    }
    const int dueMs = lineTimers_.MsUntilDue(now);
    const int dueCapMs = dueMs >= 0 ? std::max(dueMs, 1) : 0;
    portHandle.LimitReadWait(watchCapMs_ > 0 && dueCapMs > 0 ? std::min(watchCapMs_, dueCapMs)
                                                             : std::max(watchCapMs_, dueCapMs));
    portHandle.LimitWriteWait(dueCapMs);
}

}  // namespace zarnel
