#include "serial/serialport.h"

#include "serial/remoteaddress.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace zarnel {

namespace {

// Errors after which the device is gone, not merely busy.
bool IsLostError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Polls the port and the wake signal; returns the port's events, 0 on a
// time-out or a wake-up.
short PollPort(int fd, short events, WakeSignal& wake, int timeoutMs) {
    pollfd fds[2] = {{fd, events, 0}, {wake.fd(), POLLIN, 0}};
    const int n = ::poll(fds, 2, timeoutMs);
    if (n <= 0) {
        return 0;
    }
    if ((fds[1].revents & POLLIN) != 0) {
        wake.Clear();
    }
    return fds[0].revents;
}

// How often modem lines are looked at while flow control holds a byte, and
// the output queue while a close lets it leave.
constexpr int kFlowPollMs = 5;

// The longest a drain waits between two looks at the output queue.
constexpr int kDrainLookMaxMs = 20;

}  // namespace

bool IsUnsupportedError(int error) {
    return error == ENOTTY || error == EINVAL || error == ENOTSUP;
}

SerialPort::SerialPort(PortDriver& driver, WakeSignal& wake)
    : driver_(driver), wake_(wake), remote_(wake) {}

SerialPort::~SerialPort() {
    Close(kExitOutputMs);
}

int SerialPort::Open(const std::string& path, const std::function<bool()>& keepWaiting) {
    Close();
    openFailure_.clear();
    if (LooksRemote(path)) {
        return OpenRemote(path, keepWaiting);
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    // Refuses later openers that do not take the lock (root is exempt).
    // Devices that are not terminals are refused by the line settings.
    ::ioctl(fd, TIOCEXCL);
    // Not a terminal: the line settings refuse it, and there is nothing to
    // give back.
    static_cast<void>(SaveTtySettings(fd, foundTty_));
    foundLinesKnown_ = driver_.ModemLines(fd, foundLines_) == 0;
    foundRs485Known_ = driver_.Rs485(fd, foundRs485_) == 0;
    rs485Changed_ = false;
    fd_ = fd;
    locked_ = true;
    receivedPos_ = receivedLength_ = 0;
    return 0;
}

int SerialPort::OpenRemote(const std::string& name, const std::function<bool()>& keepWaiting) {
    const RemoteAddressResult parsed = ParseRemoteAddress(name);
    if (!parsed.ok()) {
        openFailure_ = name + ": " + parsed.refusal;
        return EINVAL;
    }
    const int error = remote_.Open(
        parsed.address, keepWaiting ? keepWaiting : [] { return true; });
    if (error != 0) {
        openFailure_ = parsed.address.Text() + ": " + remote_.reason();
        return error;
    }
    remoteName_ = parsed.address.Text();
    receivedPos_ = receivedLength_ = 0;
    return 0;
}

std::uint64_t SerialPort::DeviceNumber() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_rdev);
}

void SerialPort::Close(int outputWaitMs) {
    if (!IsOpen()) {
        return;
    }
    if (remote_.IsOpen()) {
        if (breakOn_) {
            [[maybe_unused]] const int ended = SetBreak(false);
            breakOn_ = false;
        }
        [[maybe_unused]] const TransferResult flushed = FlushOutput(Clock::now());
        outputLength_ = 0;
        remote_.Close(outputWaitMs);
        draining_ = outputFlushed_ = dropRtsWhenDrained_ = false;
        receivedPos_ = receivedLength_ = 0;
        softwareCtsFlow_ = manualRtsToggle_ = gatherOutput_ = false;
        readWaitCapMs_ = writeWaitCapMs_ = 0;
        return;
    }
    if (breakOn_) {
        [[maybe_unused]] const int ended = SetBreak(false);
        breakOn_ = false;
    }
    // Bytes already accepted go to the kernel if it has room at once; the
    // port is not held open waiting for a device that stopped reading.
    [[maybe_unused]] const TransferResult flushed = FlushOutput(Clock::now());
    outputLength_ = 0;
    LetOutputLeave(outputWaitMs);
    draining_ = outputFlushed_ = false;
    if (std::exchange(dropRtsWhenDrained_, false)) {
        [[maybe_unused]] const int ignored = SetLines(TIOCM_RTS, false);
    }
    RestoreFound();
    ::ioctl(fd_, TIOCNXCL);
    if (locked_) {
        ::flock(fd_, LOCK_UN);
    }
    ::close(fd_);
    fd_ = -1;
    locked_ = false;
    receivedPos_ = receivedLength_ = 0;
    softwareCtsFlow_ = manualRtsToggle_ = gatherOutput_ = false;
    readWaitCapMs_ = writeWaitCapMs_ = 0;
}

std::size_t SerialPort::OutputLeft() {
    int queued = 0;
    // A server's queue cannot be seen: what it took has left as far as the
    // port can tell.
    if (remote_.IsOpen() || driver_.OutputLeft(fd_, queued) != 0) {
        queued = 0;
    }
    return outputLength_ + static_cast<std::size_t>(std::max(queued, 0));
}

int SerialPort::CharactersMs(std::size_t count) const {
    // A character takes at most 12 bit times (start, 8 data, parity, 2 stop).
    const std::uint32_t rate = reachedRate_ != 0 ? reachedRate_ : params_.BaudRate;
    if (rate == 0) {
        return kDrainMaxMs;
    }
    const auto ms = static_cast<std::uint64_t>(count) * 12 * 1000 / rate;
    return static_cast<int>(std::min<std::uint64_t>(ms, kDrainMaxMs));
}

void SerialPort::LetOutputLeave(int maxMs) {
    std::size_t left = OutputLeft();
    if (left == 0) {
        return;
    }
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(std::min(CharactersMs(left) + 20, maxMs));
    while (left != 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kFlowPollMs));
        left = OutputLeft();
    }
    // The kernel would hold close() until the rest has gone, for as long
    // as its closing wait (30 s by default) on a line flow control holds.
    if (left != 0) {
        [[maybe_unused]] const int ignored = driver_.DiscardOutput(fd_);
    }
}

void SerialPort::BeginDrain() {
    if (!IsOpen()) {
        return;
    }
    if (!draining_) {
        draining_ = true;
        drainDeadline_ = Clock::now() + std::chrono::milliseconds(kDrainMaxMs);
    }
    static_cast<void>(ContinueDrain());
}

bool SerialPort::ContinueDrain() {
    if (!draining_) {
        return false;
    }
    // The port's own block goes to the kernel as room appears.
    if (const TransferResult flushed = FlushOutput(Clock::now()); flushed.error != 0) {
        // Nothing more will leave; the next read finds a lost device.
        outputLength_ = 0;
        EndDrain();
        return false;
    }
    const std::size_t left = OutputLeft();
    if (left == 0) {
        EndDrain();
        return false;
    }
    const int untilDeadline = MillisecondsUntil(drainDeadline_);
    if (untilDeadline == 0) {
        outputLength_ = 0;
        if (!remote_.IsOpen()) {
            [[maybe_unused]] const int ignored = driver_.DiscardOutput(fd_);
        }
        outputFlushed_ = true;
        EndDrain();
        return false;
    }
    // Look again when what is left should have gone, and often enough to
    // see the line move again after flow control held it.
    drainLookMs_ = std::clamp(CharactersMs(left), 1, std::min(kDrainLookMaxMs, untilDeadline));
    return true;
}

void SerialPort::EndDrain() {
    draining_ = false;
    if (std::exchange(dropRtsWhenDrained_, false)) {
        // RTS falls only once the bytes have left the line.
        [[maybe_unused]] const int ignored = SetLines(TIOCM_RTS, false);
    }
}

void SerialPort::RestoreFound() {
    if (foundTty_.valid) {
        static_cast<void>(RestoreTtySettings(fd_, foundTty_));
        foundTty_.valid = false;
    }
    if (foundRs485Known_ && std::exchange(rs485Changed_, false)) {
        static_cast<void>(driver_.PutRs485(fd_, foundRs485_));
    }
    foundRs485Known_ = false;
    // After the settings: a rate of 0 among them drops DTR, and the lines
    // as found are the last word.
    if (foundLinesKnown_) {
        static_cast<void>(driver_.SetModemLines(fd_, TIOCM_DTR, (foundLines_ & TIOCM_DTR) != 0));
        static_cast<void>(driver_.SetModemLines(fd_, TIOCM_RTS, (foundLines_ & TIOCM_RTS) != 0));
        foundLinesKnown_ = false;
    }
}

int SerialPort::SetLineParams(const LineParams& params) {
    if (!IsOpen()) {
        return EBADF;
    }
    TtySettings tty;
    reachedRate_ = 0;
    if (const int error = ToTtySettings(params, tty); error != 0) {
        return error;
    }
    if (remote_.IsOpen()) {
        return SetRemoteLineParams(params, tty);
    }
    if (const int error = driver_.ApplyTty(fd_, tty, reachedRate_); error != 0) {
        return error;
    }

    // DTR: off, or on (the handshake has no kernel support and keeps it on).
    const bool dtrOn = params.fDtrControl() != DTR_CONTROL_DISABLE;
    if (const int error = driver_.SetModemLines(fd_, TIOCM_DTR, dtrOn);
        error != 0 && !IsUnsupportedError(error)) {
        return error;
    }
    // RTS: off, on, driven by the kernel's CTS/RTS handshake, or raised
    // only while sending (by the driver's RS-485 mode where it has one).
    const unsigned rts = params.fRtsControl();
    bool rs485 = false;
    if (rts == RTS_CONTROL_TOGGLE) {
        rs485 = driver_.SetRs485(fd_, true) == 0;
        rs485Changed_ = rs485Changed_ || rs485;
    } else if (foundRs485Known_) {
        // RTS as the setting says, not driven by the driver's RS-485 mode
        // (which close puts back as it was found).
        rs485Changed_ = rs485Changed_ || driver_.SetRs485(fd_, false) == 0;
    }
    const bool rtsOn = rts == RTS_CONTROL_ENABLE || rts == RTS_CONTROL_HANDSHAKE;
    if (!rs485) {
        if (const int error = driver_.SetModemLines(fd_, TIOCM_RTS, rtsOn);
            error != 0 && !IsUnsupportedError(error)) {
            return error;
        }
    }
    params_ = params;
    // With the kernel's handshake CTS is already obeyed.
    softwareCtsFlow_ = params.fOutxCtsFlow() && rts != RTS_CONTROL_HANDSHAKE;
    manualRtsToggle_ = rts == RTS_CONTROL_TOGGLE && !rs485;
    gatherOutput_ = !softwareCtsFlow_ && !params.fOutxDsrFlow() && !manualRtsToggle_;
    return 0;
}

int SerialPort::SetRemoteLineParams(const LineParams& params, const TtySettings& tty) {
    const unsigned rts = params.fRtsControl();
    if (remote_.CarriesLine()) {
        constexpr unsigned kParity[] = {1, 2, 3, 4, 5};  // none, odd, even, mark, space
        const RemoteLineSettings wanted{
            tty.baudRate,
            static_cast<unsigned>(tty.dataBits),
            kParity[static_cast<int>(tty.parity)],
            // 1.5 stop bits are asked as two, as a UART takes them with 5 data bits.
            tty.twoStopBits ? 2u : 1u,
            tty.rtsCtsFlow ? 3u : 1u,
        };
        RemoteLineSettings confirmed;
        if (const int error = remote_.ApplySettings(wanted, confirmed); error != 0) {
            openFailure_ = remoteName_ + ": " + remote_.reason();
            return error;
        }
        // What the server confirms is checked as the kernel's read-back is.
        reachedRate_ = confirmed.baudRate;
        if (CheckReachedRate(wanted.baudRate, confirmed.baudRate) != 0) {
            return kRateNotReached;
        }
        confirmed.baudRate = wanted.baudRate;
        if (!(confirmed == wanted)) {
            return EINVAL;
        }
        const bool dtrOn = params.fDtrControl() != DTR_CONTROL_DISABLE;
        if (const int error = SetLines(TIOCM_DTR, dtrOn); error != 0) {
            return error;
        }
        // The server's own handshake drives RTS; a line raised only while
        // sending would take a round trip per byte, so it stays low.
        if (rts != RTS_CONTROL_HANDSHAKE) {
            if (const int error = SetLines(TIOCM_RTS, rts == RTS_CONTROL_ENABLE); error != 0) {
                return error;
            }
        }
    }
    params_ = params;
    // Flow control is the server's; bytes go out in blocks.
    softwareCtsFlow_ = manualRtsToggle_ = false;
    gatherOutput_ = true;
    return 0;
}

int SerialPort::SetLines(int bits, bool on) {
    return remote_.IsOpen() ? remote_.SetOutputLine(bits, on)
                            : driver_.SetModemLines(fd_, bits, on);
}

int SerialPort::GetLines(int& lines) {
    return remote_.IsOpen() ? remote_.ModemLines(lines) : driver_.ModemLines(fd_, lines);
}

int SerialPort::SetTimeouts(const CommTimeouts& timeouts) {
    if (!IsOpen()) {
        return EBADF;
    }
    timeouts_ = timeouts;
    return 0;
}

bool SerialPort::LineAsserted(int bit) {
    int lines = 0;
    // A device without modem lines (a pseudo-terminal) never holds a byte back.
    if (GetLines(lines) != 0) {
        return true;
    }
    return (lines & bit) != 0;
}

TransferResult SerialPort::Refill(bool wait) {
    int timeoutMs = wait ? static_cast<int>(timeouts_.ReadTotalTimeoutMultiplier +
                                            timeouts_.ReadTotalTimeoutConstant)
                         : 0;
    if (readWaitCapMs_ > 0) {
        timeoutMs = std::min(timeoutMs, readWaitCapMs_);
    }
    if (draining_) {
        timeoutMs = std::min(timeoutMs, drainLookMs_);
    }
    if (remote_.IsOpen()) {
        return RefillRemote(timeoutMs);
    }
    const short events = PollPort(fd_, POLLIN, wake_, timeoutMs);
    if (events == 0) {
        return {};
    }
    if ((events & POLLIN) == 0) {
        // Hung up or failed with nothing left to read.
        return {0, (events & POLLNVAL) != 0 ? EBADF : EIO, true};
    }
    const ssize_t n = ::read(fd_, received_.data(), received_.size());
    if (n > 0) {
        receivedPos_ = 0;
        receivedLength_ = static_cast<std::size_t>(n);
        // With DSR sensitivity, bytes that arrive while DSR is low are ignored.
        if (params_.fDsrSensitivity() && !LineAsserted(TIOCM_DSR)) {
            receivedLength_ = 0;
        }
        return {};
    }
    if (n == 0) {
        return {0, EIO, true};  // end of file: the line was hung up
    }
    const int error = errno;
    if (error == EAGAIN || error == EINTR) {
        return {};
    }
    return {0, error, IsLostError(error)};
}

TransferResult SerialPort::RefillRemote(int timeoutMs) {
    if (remote_.Poll(POLLIN, timeoutMs) == 0) {
        return {};
    }
    const RemotePort::Transfer got = remote_.Receive(received_.data(), received_.size());
    if (got.lost) {
        return {0, got.error, true};
    }
    receivedPos_ = 0;
    receivedLength_ = got.count;
    if (params_.fDsrSensitivity() && !LineAsserted(TIOCM_DSR)) {
        receivedLength_ = 0;
    }
    return {};
}

TransferResult SerialPort::ReadBlock(std::span<const std::uint8_t>& block, bool wait) {
    return ReadFresh(block, wait, kReadBlock);
}

TransferResult SerialPort::ReadFresh(std::span<const std::uint8_t>& block, bool wait,
                                     std::size_t most) {
    block = {};
    if (!IsOpen()) {
        return {0, EBADF, false};
    }
    if (receivedPos_ == receivedLength_) {
        if (wait) {
            // Nothing is left to send before the wait: out with the block
            // (a drain hands it over itself, without waiting for room).
            if (outputLength_ != 0 && !draining_) {
                if (const TransferResult flushed = FlushOutput(WriteDeadline()); flushed.lost) {
                    return flushed;
                }
            }
        } else {
            // Between waits the kernel is asked at most once a millisecond;
            // its own buffer holds what arrives meanwhile.
            const auto now = Clock::now();
            if (now - lastInputCheck_ < std::chrono::milliseconds(1)) {
                return {};
            }
            lastInputCheck_ = now;
        }
        const TransferResult refill = Refill(wait);
        if (refill.error != 0) {
            return refill;
        }
        if (receivedPos_ == receivedLength_) {
            return {};
        }
    }
    const std::size_t count = std::min(most, receivedLength_ - receivedPos_);
    block = std::span<const std::uint8_t>(received_.data() + receivedPos_, count);
    receivedPos_ += count;
    return {static_cast<int>(count), 0, false};
}

bool SerialPort::WaitForFlowLines(Clock::time_point deadline) {
    const bool dsrFlow = params_.fOutxDsrFlow();
    if (!softwareCtsFlow_ && !dsrFlow) {
        return true;
    }
    for (;;) {
        if ((!softwareCtsFlow_ || LineAsserted(TIOCM_CTS)) &&
            (!dsrFlow || LineAsserted(TIOCM_DSR))) {
            return true;
        }
        const int left = MillisecondsUntil(deadline);
        if (left == 0 || wake_.Wait(std::min(left, kFlowPollMs))) {
            return false;
        }
    }
}

SerialPort::Clock::time_point SerialPort::WriteDeadline() const {
    int timeoutMs = static_cast<int>(timeouts_.WriteTotalTimeoutMultiplier +
                                     timeouts_.WriteTotalTimeoutConstant);
    if (writeWaitCapMs_ > 0) {
        timeoutMs = std::min(timeoutMs, writeWaitCapMs_);
    }
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

TransferResult SerialPort::FlushOutput(Clock::time_point deadline) {
    if (outputLength_ == 0) {
        return {};
    }
    std::size_t sent = 0;
    TransferResult result;
    while (sent < outputLength_) {
        if (remote_.IsOpen()) {
            const RemotePort::Transfer put =
                remote_.Send(output_.data() + sent, outputLength_ - sent);
            if (put.lost) {
                result = {0, put.error, true};
                break;
            }
            sent += put.count;
            if (sent == outputLength_) {
                break;
            }
            const int left = MillisecondsUntil(deadline);
            if (left == 0 || remote_.Poll(POLLOUT, left) == 0) {
                break;
            }
            continue;
        }
        const ssize_t n = ::write(fd_, output_.data() + sent, outputLength_ - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        const int error = n < 0 ? errno : EAGAIN;
        if (error != EAGAIN && error != EINTR) {
            result = {0, error, IsLostError(error)};
            break;
        }
        const int left = MillisecondsUntil(deadline);
        if (left == 0) {
            break;
        }
        const short events = PollPort(fd_, POLLOUT, wake_, left);
        if (events == 0) {
            break;
        }
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (events & POLLOUT) == 0) {
            result = {0, EIO, true};
            break;
        }
    }
    std::copy(output_.begin() + static_cast<std::ptrdiff_t>(sent),
              output_.begin() + static_cast<std::ptrdiff_t>(outputLength_), output_.begin());
    outputLength_ -= sent;
    return result;
}

TransferResult SerialPort::WriteByte(std::uint8_t byte) {
    if (!IsOpen()) {
        return {0, EBADF, false};
    }
    if (draining_) {
        return {};  // offered again once the output has left
    }
    if (!gatherOutput_) {
        return WriteByteNow(byte, WriteDeadline());
    }
    if (outputLength_ == output_.size()) {
        // A full block waits for room; a byte that finds none within the
        // time-out is refused and offered again.
        const TransferResult flushed = FlushOutput(WriteDeadline());
        if (flushed.error != 0) {
            return flushed;
        }
        if (outputLength_ == output_.size()) {
            return {};
        }
    }
    output_[outputLength_++] = byte;
    if (outputLength_ == output_.size()) {
        const TransferResult flushed = FlushOutput(Clock::now());
        if (flushed.lost) {
            return {1, flushed.error, true};
        }
    }
    return {1, 0, false};
}

TransferResult SerialPort::WriteByteNow(std::uint8_t byte, Clock::time_point deadline) {
    if (!WaitForFlowLines(deadline)) {
        return {};
    }
    if (manualRtsToggle_) {
        [[maybe_unused]] const int ignored = SetLines(TIOCM_RTS, true);
    }
    output_[0] = byte;
    outputLength_ = 1;
    TransferResult result = FlushOutput(deadline);
    if (result.error == 0 && outputLength_ == 0) {
        result.count = 1;
    }
    outputLength_ = 0;
    if (manualRtsToggle_) {
        dropRtsWhenDrained_ = true;
        BeginDrain();
    }
    return result;
}

int SerialPort::SetOutputLine(int bit, bool on) {
    if (!IsOpen()) {
        return EBADF;
    }
    return SetLines(bit, on);
}

int SerialPort::SetBreak(bool on) {
    if (!IsOpen()) {
        return EBADF;
    }
    const int error = remote_.IsOpen() ? remote_.SetBreak(on) : driver_.SetBreak(fd_, on);
    if (error == 0) {
        breakOn_ = on;
    }
    return error;
}

int SerialPort::ReadInputLines(std::uint32_t& lines) {
    lines = 0;
    if (!IsOpen()) {
        return EBADF;
    }
    int bits = 0;
    if (const int error = GetLines(bits); error != 0) {
        return error;
    }
    constexpr std::pair<int, std::uint32_t> kLines[] = {
        {TIOCM_CTS, LineState::kCts},
        {TIOCM_DSR, LineState::kDsr},
        {TIOCM_CD, LineState::kDcd},
        {TIOCM_RI, LineState::kRi},
    };
    for (const auto& [bit, line] : kLines) {
        if ((bits & bit) != 0) {
            lines |= line;
        }
    }
    return 0;
}

int SerialPort::ReadErrorCounts(LineErrorCounts& counts) {
    if (!IsOpen()) {
        return EBADF;
    }
    return remote_.IsOpen() ? ENOTTY : driver_.ErrorCounts(fd_, counts);
}

}  // namespace zarnel
