#include "serial/portlink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include "core/monitorview.h"
#include "serial/portmap.h"
#include "serial/porttables.h"
#include "serial/serialtexts.h"

namespace zarnel {

PortLink::PortLink(CZarnelApp& app, PortDriver& driver) : portHandle(driver, wake_), app_(app) {}

PortLink::~PortLink() {
    if (thread_.joinable()) {
        Stop();
    }
}

void PortLink::Start() {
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

bool PortLink::OpenPort() {
    portHandle.Close();
    app_.SetOpenDevice(0);
    holderGate_.Stop();
    deviceMissing_ = false;

    const PortPath port = LocatePort(DeviceName(app_.settings.portIndex));
    if (!port.refusal.empty()) {
        app_.SetStatusText(std::string(texts::kOpenPortFailed) + " " + port.refusal);
        return false;
    }
    const std::string& path = port.path;
    if (path.empty()) {
        app_.ReportError(texts::kOpenPortFailed, ENODEV);
        return false;
    }
    if (const int error = portHandle.Open(path); error != 0) {
        // A device not plugged in yet (or a port map link to one) is
        // looked for again; other refusals wait for the user.
        deviceMissing_ = error == ENOENT || error == ENODEV || error == ENXIO;
        app_.ReportError(texts::kOpenPortFailed, error);
        return false;
    }
    int error = BuildLineParams(app_.settings, lineParams) ? 0 : EINVAL;
    if (error == 0) {
        error = portHandle.SetLineParams(lineParams);
    }
    if (error != 0) {
        portHandle.Close();
        app_.ReportError(texts::kSetPortStateFailed, error);
        return false;
    }
    if (const int timeoutError = portHandle.SetTimeouts(kTimeouts); timeoutError != 0) {
        portHandle.Close();
        app_.ReportError(texts::kSetPortTimeoutsFailed, timeoutError);
        return false;
    }
    // Whatever was half received belongs to the device or the settings
    // that went: the next unit starts afresh on a line of its own.
    if (MonitorView* view = app_.view.load(std::memory_order_acquire)) {
        view->BreakUnit();
    }
    app_.SetOpenDevice(portHandle.DeviceNumber());
    holderGate_.Watch(path);
    CheckPortHolders();
    return true;
}

void PortLink::CheckPortHolders(bool periodic) {
    const std::uint64_t device = app_.OpenDevice();
    if (device == 0 || (periodic && !holderGate_.ScanDue())) {
        return;
    }
    const std::vector<PortHolder> holders =
        FindPortHolders(device, procRoot_, static_cast<int>(::getpid()));
    app_.SetPortNotice(device, PortHoldersText(DeviceName(app_.settings.portIndex), holders));
}

void PortLink::RepaintAll() {
    if (MonitorView* view = app_.view.load(std::memory_order_acquire)) {
        view->RequestRepaint();
    }
}

void PortLink::PortLost(int error) {
    EndLentPass();
    portHandle.Close();
    app_.SetOpenDevice(0);
    holderGate_.Stop();
    app_.portOpen.store(false, std::memory_order_release);
    app_.ReportError(texts::kPortLost, error);
}

void PortLink::EndLentPass() {
    if (!app_.sendSlot.IsLent()) {
        return;
    }
    // Bytes still in the port's own block never reached the kernel.
    const std::int64_t written = static_cast<std::int64_t>(app_.sendSlot.NextIndex()) -
                                 static_cast<std::int64_t>(portHandle.PendingOutput());
    EchoSentPass(app_.sendSlot.Peek(), written);
    app_.sendSlot.ReleaseLost(static_cast<std::int32_t>(std::max<std::int64_t>(written, 0)));
}

void PortLink::EchoSentPass(const std::uint8_t* bytes, std::int64_t count) {
    if (count <= 0 || !app_.echoSentData.load(std::memory_order_relaxed)) {
        return;
    }
    if (MonitorView* view = app_.view.load(std::memory_order_acquire)) {
        view->AddSentBytes(bytes, static_cast<std::size_t>(count));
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
            app_.portOpen.store(OpenPort(), std::memory_order_release);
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
            wake_.Wait(kRetryPauseMs);
            if (app_.reconnectRequested.load(std::memory_order_acquire) || portLost ||
                deviceMissing_) {
                const bool opened = OpenPort();
                app_.portOpen.store(opened, std::memory_order_release);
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

void PortLink::RecordFreshBlock() {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    if (!portHandle.TakeFreshBlock(data, length)) {
        return;
    }
    ByteTap* history = app_.historyTap.load(std::memory_order_acquire);
    ByteTap* capture = app_.captureTap.load(std::memory_order_acquire);
    if (history == nullptr && capture == nullptr) {
        return;
    }
    const std::int64_t now = WallClockUs();
    if (history != nullptr) {
        history->Record(ByteDirection::Received, data, length, now);
    }
    if (capture != nullptr) {
        capture->Record(ByteDirection::Received, data, length, now);
    }
}

bool PortLink::TransferTurns() {
    do {
        // While a transmission is pending the read takes only a byte that
        // is already there, so sending is not paced by the read time-out.
        const bool sending = app_.sendSlot.IsLent();
        std::uint8_t byte = 0;
        const TransferResult read = portHandle.ReadByte(byte, !sending);
        if (read.count == 1) {
            RecordFreshBlock();
            app_.bytesRead.fetch_add(1, std::memory_order_relaxed);
            if (MonitorView* view = app_.view.load(std::memory_order_acquire)) {
                view->AddByte(byte);
            }
        } else if (read.lost) {
            PortLost(read.error);
            return true;
        }

        if (const std::uint8_t* buffer = app_.sendSlot.Peek()) {
            const TransferResult written = portHandle.WriteByte(buffer[app_.sendSlot.NextIndex()]);
            if (written.count == 1) {
                app_.sendSlot.Advance();
                app_.bytesWritten.fetch_add(1, std::memory_order_relaxed);
                if (MonitorView* view = app_.view.load(std::memory_order_acquire)) {
                    view->RequestRepaint(Rect{0, 0, 1000, app_.settings.font.DrawnHeight()});
                }
            }
            if (written.lost) {
                // The pass ends here; it never goes on on whatever device
                // comes next under the name.
                PortLost(written.error);
                return true;
            }
            if (app_.sendSlot.Finished()) {
                EchoSentPass(buffer, app_.sendSlot.NextIndex());
                app_.sendSlot.Release();
            }
        }
    } while (!app_.reconnectRequested.load(std::memory_order_acquire) &&
             app_.running.load(std::memory_order_acquire));
    return false;
}

}  // namespace zarnel
