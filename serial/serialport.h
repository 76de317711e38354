#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

#include "serial/lineparams.h"
#include "serial/portdriver.h"
#include "serial/remoteport.h"
#include "serial/wakesignal.h"

namespace zarnel {

// The outcome of a transfer: count is the bytes moved; error is the errno
// of the call that failed, or 0. lost means the device is gone (unplugged,
// the far end of a pseudo-terminal closed): the port must be closed.
struct [[nodiscard]] TransferResult {
    int count = 0;
    int error = 0;
    bool lost = false;
};

// Errors of a device that has no modem lines, counters or RS-485 mode.
[[nodiscard]] bool IsUnsupportedError(int error);

// One serial port, opened exclusively: blocks read and bytes written
// within the time-outs set. Used by one thread at a time (the port worker);
// a wait inside ReadBlock or WriteByte ends early when the wake signal is
// notified from another thread.
//
// A system call costs about as much as a byte takes on the fastest lines,
// so the port talks to the kernel in blocks: it hands out what one read
// gave as a block (ReadBlock), and, unless flow control or RTS toggling needs
// the modem lines checked for every byte, it gathers accepted bytes into a
// small block that goes to the kernel when it is full or before the port
// waits for input. Such a block is to the caller what the kernel's own
// output queue is: accepted bytes, on their way out in order.
class SerialPort {
    friend struct SerialPortTestAccess;

  public:
    // driver and wake must outlive the port.
    SerialPort(PortDriver& driver, WakeSignal& wake);
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    // Opens the device at path for reading and writing, exclusively: a lock
    // that a second opener is refused (EWOULDBLOCK) and the terminal's own
    // exclusive mode. The terminal's settings and output lines as found
    // are kept, and Close puts them back. Returns 0 or an errno value.
    //
    // A path written as a network port ("rfc2217://HOST:PORT",
    // "tcp://HOST:PORT") connects to that server instead; keepWaiting is
    // asked after each wake while the name is looked up or the connection
    // made, and a no ends the attempt. OpenFailure() then words what went
    // wrong (the resolver's or the system's reason).
    [[nodiscard]] int Open(const std::string& path, const std::function<bool()>& keepWaiting = {});
    [[nodiscard]] const std::string& OpenFailure() const { return openFailure_; }
    // The port is a network port that carries bytes only: it has no line
    // to set or report.
    [[nodiscard]] bool RemoteWithoutLine() const {
        return remote_.IsOpen() && !remote_.CarriesLine();
    }
    // Applies the line parameters and the modem lines they ask for. May
    // return kRateNotReached; ReachedRate() then gives the rate the driver
    // runs the line at (0: none could be set).
    [[nodiscard]] int SetLineParams(const LineParams& params);
    [[nodiscard]] std::uint32_t ReachedRate() const { return reachedRate_; }
    [[nodiscard]] int SetTimeouts(const CommTimeouts& timeouts);

    // Reads what has arrived: the bytes of the kernel's last answer not
    // handed out yet (at most kReadBlock), valid until the next read; count
    // is their number. With wait, sends the gathered output block and
    // waits up to the read time-out for a byte; without, takes only what
    // has already arrived (the kernel is asked at most once a millisecond).
    TransferResult ReadBlock(std::span<const std::uint8_t>& block, bool wait);
    static constexpr std::size_t kReadBlock = 4096;
    // Writes one byte within the write time-out, honouring CTS and DSR
    // output flow control; a byte not taken in time gives a count of 0.
    // The byte may wait in the output block until the next read that waits.
    TransferResult WriteByte(std::uint8_t byte);

    // The line beyond the bytes, each through the driver; errors of a device
    // without modem lines or counters (ENOTTY, EINVAL) are given back for
    // the caller to tell apart from a failure (IsUnsupportedError).
    //
    // Raises or lowers an output line (TIOCM_DTR, TIOCM_RTS).
    [[nodiscard]] int SetOutputLine(int bit, bool on);
    // Starts (on) or ends a break; Close ends one still held. The caller
    // times it, and drains the output first (BeginDrain) so that the break
    // falls between two bytes, never inside one.
    [[nodiscard]] int SetBreak(bool on);
    // The input lines as LineState::Line bits (without kReported).
    [[nodiscard]] int ReadInputLines(std::uint32_t& lines);
    [[nodiscard]] int ReadErrorCounts(LineErrorCounts& counts);
    // Caps a read's wait at ms (0: the read time-out alone), so that a
    // caller watching the lines gets a turn that often while nothing arrives.
    void LimitReadWait(int ms) { readWaitCapMs_ = ms; }
    // Caps a write's wait (for flow control, for room) at ms (0: the write
    // time-out alone), so that a pulse or a break ends on time while a
    // transmission is held up.
    void LimitWriteWait(int ms) { writeWaitCapMs_ = ms; }

    // Output that must leave the line before something else happens (RTS
    // falling in the toggle mode without driver support, a break) is
    // drained without blocking: BeginDrain starts, ContinueDrain looks
    // again (once a turn; a read's wait is capped to when the output should
    // have gone), and WriteByte takes no byte meanwhile. A drain that takes
    // longer than kDrainMaxMs (flow control holds the line, nothing listens)
    // throws the rest away and says so through TakeOutputFlushed.
    static constexpr int kDrainMaxMs = 2000;
    void BeginDrain();
    // True while output is still leaving.
    bool ContinueDrain();
    [[nodiscard]] bool Draining() const { return draining_; }
    // True once after a drain ran out of time and threw output away.
    bool TakeOutputFlushed() { return std::exchange(outputFlushed_, false); }

    // How long Close lets the output leave before it throws the rest away:
    // at a reopen, and when the program ends, which must not keep the user
    // waiting on a line that flow control holds.
    static constexpr int kReopenOutputMs = 1000;
    static constexpr int kExitOutputMs = 200;
    // Releases the port in the reverse order of opening: a break ends, the
    // output gets at most outputWaitMs to leave and the rest is thrown away
    // (so close() never waits for the line), and the terminal gets back its
    // settings and output lines as Open found them (a device that cannot
    // report its modem lines keeps its lines as they are). Harmless when
    // closed.
    void Close(int outputWaitMs = kReopenOutputMs);
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0 || remote_.IsOpen(); }
    // The device number (st_rdev) of the open device, or 0.
    [[nodiscard]] std::uint64_t DeviceNumber() const;
    // Bytes accepted by WriteByte that have not reached the kernel yet.
    [[nodiscard]] std::size_t PendingOutput() const { return outputLength_; }

  private:
    using Clock = std::chrono::steady_clock;
    int OpenRemote(const std::string& name, const std::function<bool()>& keepWaiting);
    int SetRemoteLineParams(const LineParams& params, const TtySettings& tty);
    TransferResult RefillRemote(int timeoutMs);
    // The modem lines, of the device or of the server.
    int SetLines(int bits, bool on);
    int GetLines(int& lines);
    bool LineAsserted(int bit);
    // Waits until the output flow lines allow sending; false at the deadline
    // or when woken.
    bool WaitForFlowLines(Clock::time_point deadline);
    TransferResult Refill(bool wait);
    // Hands out at most `most` bytes of the last answer, asking the kernel
    // again (as ReadBlock describes) when all were handed out.
    TransferResult ReadFresh(std::span<const std::uint8_t>& block, bool wait, std::size_t most);
    // Hands the output block to the kernel, waiting until the deadline for
    // room; what the kernel does not take stays in the block.
    TransferResult FlushOutput(Clock::time_point deadline);
    TransferResult WriteByteNow(std::uint8_t byte, Clock::time_point deadline);
    Clock::time_point WriteDeadline() const;
    // Waits up to maxMs (less when the rate says it needs less) for the
    // output to leave, then throws away what is left.
    void LetOutputLeave(int maxMs);
    // Bytes written that have not left the line, in the port's block and
    // below it; 0 when the device cannot tell.
    std::size_t OutputLeft();
    int CharactersMs(std::size_t count) const;
    void EndDrain();
    // Puts back what Open found; failures (a device gone) change nothing.
    void RestoreFound();

    PortDriver& driver_;
    WakeSignal& wake_;
    int fd_ = -1;
    bool locked_ = false;
    // The terminal as Open found it: its settings, and its modem lines
    // when the device reports them.
    SavedTty foundTty_;
    int foundLines_ = 0;
    bool foundLinesKnown_ = false;
    // The driver's RS-485 mode as found, put back at close once the port
    // has changed it (a board may enable it for a transceiver at boot).
    Rs485Settings foundRs485_;
    bool foundRs485Known_ = false;
    bool rs485Changed_ = false;
    LineParams params_;
    CommTimeouts timeouts_;
    std::uint32_t reachedRate_ = 0;
    int readWaitCapMs_ = 0;
    int writeWaitCapMs_ = 0;
    bool softwareCtsFlow_ = false;
    bool manualRtsToggle_ = false;
    std::array<std::uint8_t, kReadBlock> received_{};
    std::size_t receivedPos_ = 0;
    std::size_t receivedLength_ = 0;
    Clock::time_point lastInputCheck_{};
    bool gatherOutput_ = false;
    std::array<std::uint8_t, 256> output_{};
    std::size_t outputLength_ = 0;
    bool breakOn_ = false;
    bool draining_ = false;
    Clock::time_point drainDeadline_{};
    int drainLookMs_ = 0;
    // RTS falls once the drain is over (toggle mode by hand).
    bool dropRtsWhenDrained_ = false;
    bool outputFlushed_ = false;
    // A port on another machine, open in place of fd_.
    RemotePort remote_;
    std::string openFailure_;
    std::string remoteName_;
};

}  // namespace zarnel
