/*
 * Plays a serial device on the master end of a pseudo-terminal, on one thread and one poll loop.
 * Each turn tops up the pacer, writes what the rate and the byte limit allow, then sleeps until a
 * signal, traffic on the master or the next moment worth waking for. Generated bytes go from the
 * generator through the record queue to the pty; received bytes are counted and then echoed,
 * dumped as hex or dropped. The write-blocked flag and the pause time link the halves: sending and
 * receiving set them, and they decide what the next poll waits for.
 */
#include "sim/device.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "sim/generator.h"
#include "sim/pacer.h"
#include "sim/recordqueue.h"
#include "sim/terminal.h"

namespace zarnel::sim {

// Eighteen bytes give two lines, sixteen values and then two, each led by "rx:"; no bytes give an
// empty string.
std::string HexLines(Bytes bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    constexpr std::size_t kPerLine = 16;
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += i % kPerLine == 0 ? "rx:" : "";
        text += ' ';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
        // The second test ends a short last line. With exactly 16 bytes both tests hold at i = 15,
        // and still one newline is added.
        if (i % kPerLine == kPerLine - 1 || i + 1 == bytes.size()) {
            text += '\n';
        }
    }
    return text;
}

namespace {

class Simulator {
  public:
    Simulator(const Options& options, int master, int slave, int signalFd)
        : options_(options),
          master_(master),
          slave_(slave),
          signalFd_(signalFd),
          start_(Clock::now()),
          generator_(options.mode, start_),
          pacer_(options.rate, start_, options.chunk),
          queue_(options.mode) {}

    Status Run() {
        Status looped = Loop();
        // The wait for the reader below is not sending time; leaving it out
        // keeps the reported rate honest for short benchmark runs.
        end_ = Clock::now();
        // Other endings skip the wait: after a signal or the deadline the run should end promptly.
        if (looped.ok() && stop_ == StopReason::kByteLimit) {
            WaitForReader();
        }
        return looped;
    }

    const Counters& counters() const { return counters_; }
    // Meaningful after Run() has returned, since end_ is set there.
    Clock::duration elapsed() const { return end_ - start_; }
    StopReason stopReason() const { return stop_; }
    int stopSignal() const { return stopSignal_; }

  private:
    static constexpr int kMaxWritesPerWake = 16;
    static constexpr int kMaxReadsPerWake = 16;
    static constexpr std::size_t kUnlimitedChunk = 64 * 1024;
    // Tested before each read, so one read of up to 4096 bytes can still carry the backlog a
    // little past it.
    static constexpr std::size_t kEchoBacklogLimit = 64 * 1024;
    static constexpr auto kHangupBackoff = std::chrono::milliseconds(50);

    Status Loop() {
        while (stop_ == StopReason::kNone) {
            if (Status step = Step(); !step.ok()) {
                return step;
            }
        }
        return kOk;
    }

    // One turn of the loop. now_ is read once here, so the deadline, the pacer and any pause are
    // judged by the same instant until the next turn.
    Status Step() {
        now_ = Clock::now();
        if (options_.duration && now_ - start_ >= *options_.duration) {
            stop_ = StopReason::kDuration;
            return kOk;
        }
        pacer_.Refill(now_);
        if (Status sent = SendAll(); !sent.ok()) {
            return sent;
        }
        // Tested after sending, so the turn that writes the last allowed byte also ends the run
        // instead of going to sleep first.
        if (remaining() == 0) {
            stop_ = StopReason::kByteLimit;
            return kOk;
        }
        return WaitAndHandle();
    }

    Status WaitAndHandle() {
        std::array<pollfd, 2> fds{};
        fds[0] = pollfd{signalFd_, POLLIN, 0};
        // poll skips a negative descriptor. Clearing the events alone would not do during a pause,
        // because a hang-up is reported even when nothing is asked for.
        fds[1] = pollfd{-1, 0, 0};
        if (!paused()) {
            fds[1].fd = master_;
            fds[1].events = MasterEvents();
        }
        const auto timeout = Timeout();
        timespec ts{};
        if (timeout) {
            // ppoll wants seconds and the rest in nanoseconds: 1,500,000,000 ns becomes 1 s and
            // 500,000,000 ns.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*timeout).count();
            ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
        const int ready = ::ppoll(fds.data(), fds.size(), timeout ? &ts : nullptr, nullptr);
        // An interrupted wait counts as an ordinary turn; the next Step works out the time left
        // afresh. On a plain timeout revents is zero and both handlers below do nothing.
        if (ready < 0) {
            return errno == EINTR ? Status(kOk) : Status(SystemError("poll failed"));
        }
        if (fds[0].revents & POLLIN) {
            HandleSignal();
        }
        return HandleMaster(fds[1].revents);
    }

    short MasterEvents() const {
        short events = 0;
        // With the echo backlog full, Receive would take nothing while poll kept reporting the
        // waiting data at once. Not asking leaves the bytes in the pty until echoes have gone out.
        if (!options_.echo || echoBox_.size() < kEchoBacklogLimit) {
            events |= POLLIN;
        }
        // Asked for only after a write fell short; a pty with room is writable all the time and
        // would end every wait immediately.
        if (writeBlocked_) {
            events |= POLLOUT;
        }
        return events;
    }

    // The nearest moment that needs a turn, or nothing to wait without limit, as when writing is
    // blocked and no duration is set. With 300 ms of the run left and 50 ms of pause, it is 50 ms.
    std::optional<Clock::duration> Timeout() const {
        std::optional<Clock::duration> timeout;
        const auto consider = [&timeout](Clock::duration d) {
            // Sending took time since now_ was read, and a moment already past must become zero,
            // not a negative timeout.
            d = std::max(d, Clock::duration::zero());
            timeout = timeout ? std::min(*timeout, d) : d;
        };
        if (options_.duration) {
            consider(start_ + *options_.duration - now_);
        }
        if (paused()) {
            consider(pausedUntil_ - now_);
        } else if (!writeBlocked_) {
            // While blocked, POLLOUT is what wakes us; a timer would spin.
            consider(pacer_.WaitForTick());
        }
        return timeout;
    }

    void HandleSignal() {
        if (const int number = ReadSignal(signalFd_); number != 0) {
            stopSignal_ = number;
            stop_ = StopReason::kSignal;
        }
    }

    Status HandleMaster(short revents) {
        if (revents & POLLOUT) {
            writeBlocked_ = false;
        }
        // A hang-up also goes through Receive, so data still buffered is taken before the line is
        // treated as down.
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            const std::uint64_t before = counters_.received;
            if (Status received = Receive(); !received.ok()) {
                return received;
            }
            // A hang-up that yields no data would wake us again at once.
            if ((revents & (POLLHUP | POLLERR)) && counters_.received == before) {
                Pause();
            }
        }
        return kOk;
    }

    // The program holds the slave open, so EIO should not come; if it does,
    // the line is down and we look again a little later instead of spinning.
    void Pause() { pausedUntil_ = now_ + kHangupBackoff; }
    // now_ stands still within a turn, so a pause begun by a failed write stops further writes in
    // that same turn.
    bool paused() const { return now_ < pausedUntil_; }

    // Counts generated bytes alone; echoes do not use up the limit. The subtraction can not wrap,
    // because SendGenerated caps each write by this value.
    std::uint64_t remaining() const {
        return options_.byteLimit == kNoLimit ? kNoLimit : options_.byteLimit - counters_.sent;
    }

    // Writes are bounded per wake-up so that a reader as fast as we are
    // cannot keep us from noticing signals and the deadline.
    Status SendAll() {
        for (int round = 0; round < kMaxWritesPerWake && CanWrite(); ++round) {
            // An echo goes out only between records, so it never lands in the middle of a
            // generated one.
            const bool echoNow = !echoBox_.empty() && queue_.untilRecordEnd() == 0;
            auto progressed = echoNow ? SendEcho() : SendGenerated();
            if (!progressed.ok()) {
                return progressed.error();
            }
            if (!progressed.value()) {
                break;
            }
        }
        return kOk;
    }

    bool CanWrite() const { return !writeBlocked_ && !paused(); }

    // Each returns whether it wrote everything it tried to.
    Result<bool> SendEcho() {
        // Echoes bypass the pacer. What the pty did not take stays in the box for a later round.
        const Bytes pending = echoBox_.pending();
        auto written = Write(pending);
        if (!written.ok()) {
            return written.error();
        }
        echoBox_.Consume(written.value());
        counters_.echoed += written.value();
        return written.value() == pending.size();
    }

    std::size_t ChunkSize() const {
        return pacer_.unlimited() ? kUnlimitedChunk : pacer_.tickBytes();
    }

    Result<bool> SendGenerated() {
        std::uint64_t allowed = std::min(pacer_.allowance(), remaining());
        if (allowed == 0) {
            return false;
        }
        // Refilled only once drained, so the rest of a record cut by a short write goes out before
        // anything new.
        if (queue_.empty()) {
            queue_.Refill(generator_, ChunkSize());
        }
        if (!echoBox_.empty()) {
            // Stops at the record's end to let the echo in: with 500 bytes allowed and 40 left in
            // the record, 40 are sent and SendAll's next round can echo.
            allowed = std::min<std::uint64_t>(allowed, queue_.untilRecordEnd());
        }
        const Bytes pending = queue_.pending();
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(pending.size(), allowed));
        auto written = Write(pending.first(n));
        if (!written.ok()) {
            return written.error();
        }
        // All three use what was written, not n: unsent bytes stay queued and cost neither rate
        // nor limit.
        queue_.Consume(written.value());
        pacer_.Spend(written.value());
        counters_.sent += written.value();
        return written.value() == n;
    }

    // How much the pty took. A full pty is not an error: it sets
    // writeBlocked_, and so does a short write, which means the pty has just
    // filled up; retrying at once would only trickle bytes in.
    Result<std::size_t> Write(Bytes bytes) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            writeBlocked_ = static_cast<std::size_t>(n) < bytes.size();
            return static_cast<std::size_t>(n);
        }
        if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            writeBlocked_ = true;
            return std::size_t{0};
        }
        // Nothing was sent but the pty is not full, so writeBlocked_ stays clear; SendAll breaks
        // off and the next turn tries again.
        if (errno == EINTR) {
            return std::size_t{0};
        }
        if (errno == EIO) {
            Pause();
            return std::size_t{0};
        }
        return SystemError("cannot write to the pseudo-terminal");
    }

    // Reads until the pty is empty, which needs a non-blocking master: otherwise the read after
    // the last byte would hang the loop. The bound of 16 reads, 64 KiB at most, lets sending and
    // signals have their turn.
    Status Receive() {
        std::array<std::uint8_t, 4096> buffer{};
        for (int round = 0; round < kMaxReadsPerWake; ++round) {
            if (options_.echo && echoBox_.size() >= kEchoBacklogLimit) {
                break;
            }
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n > 0) {
                HandleReceived(Bytes(buffer.data(), static_cast<std::size_t>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            if (n == 0 || errno == EIO) {
                Pause();
                break;
            }
            return SystemError("cannot read from the pseudo-terminal");
        }
        return kOk;
    }

    // Echo takes precedence over the dump, so quiet matters only without it. Each read starts its
    // own "rx:" line, wherever the sender's message began.
    void HandleReceived(Bytes bytes) {
        counters_.received += bytes.size();
        if (options_.echo) {
            echoBox_.Append(bytes);
        } else if (!options_.quiet) {
            const std::string text = HexLines(bytes);
            std::fwrite(text.data(), 1, text.size(), stderr);
        }
    }

    // The last bytes may still sit in the pty when the limit is reached;
    // closing now would throw them away under a benchmark's reader. Waits
    // until the slave's input queue stays empty for a few ticks, at most
    // a couple of seconds (nobody may be reading at all), or a signal.
    void WaitForReader() {
        constexpr auto kPatience = std::chrono::seconds(2);
        constexpr int kQuietTicksNeeded = 3;
        const auto giveUp = Clock::now() + kPatience;
        int quietTicks = 0;
        while (quietTicks < kQuietTicksNeeded && Clock::now() < giveUp) {
            int queued = 0;
            if (::ioctl(slave_, FIONREAD, &queued) != 0) {
                return;
            }
            // The empty ticks must follow one another: counts of 0, 0, 5, 0, 0, 0 end the wait
            // after the sixth look, not the fourth.
            quietTicks = queued == 0 ? quietTicks + 1 : 0;
            pollfd fd{signalFd_, POLLIN, 0};
            // The signal is left unread, so the stop reason stays the byte limit that was reached.
            if (::poll(&fd, 1, static_cast<int>(Pacer::kTick.count())) > 0) {
                return;
            }
        }
    }

    const Options& options_;
    int master_;
    int slave_;
    int signalFd_;
    // Must stay declared before generator_ and pacer_: members are built in this order, and both
    // are given start_.
    Clock::time_point start_;
    Clock::time_point end_;
    Clock::time_point now_;
    Clock::time_point pausedUntil_;
    Generator generator_;
    Pacer pacer_;
    RecordQueue queue_;
    Outbox echoBox_;
    Counters counters_;
    // Once set, it holds off every write until poll reports POLLOUT.
    bool writeBlocked_ = false;
    StopReason stop_ = StopReason::kNone;
    int stopSignal_ = 0;
};

}  // namespace

// Borrows the descriptors without closing them. The counters and times are filled in even when the
// status is an error, so a failed run still shows how far it got.
DeviceRun PlayDevice(const Options& options, int master, int slave, int signalFd) {
    Simulator simulator(options, master, slave, signalFd);
    DeviceRun run;
    run.status = simulator.Run();
    run.counters = simulator.counters();
    run.elapsed = simulator.elapsed();
    run.stopReason = simulator.stopReason();
    run.stopSignal = simulator.stopSignal();
    return run;
}

}  // namespace zarnel::sim
