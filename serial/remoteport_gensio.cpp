#include <arpa/inet.h>
#include <fcntl.h>
#include <gensio/gensio.h>
#include <gensio/gensio_os_funcs.h>
#include <gensio/gensio_unix.h>
#include <gensio/selector.h>
#include <gensio/sergensio.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/syserror.h"
#include "serial/remoteport.h"

// gensio runs here on the port worker's thread alone: each connection has
// an event loop of its own (a selector without threads), which only the
// calls below drive, each for a bounded time. The worker's wake signal is
// one of the loop's descriptors, so a wake ends any of its waits.

namespace zarnel {

namespace {

using Clock = std::chrono::steady_clock;

int MsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// gensio's errors in the system's terms where there is one, so the status
// line words them as a local port's.
int ToErrno(int gensioError) {
    switch (gensioError) {
        case GE_NOERR:
            return 0;
        case GE_NOMEM:
            return ENOMEM;
        case GE_NOTSUP:
            return EOPNOTSUPP;
        case GE_INVAL:
            return EINVAL;
        case GE_TIMEDOUT:
            return ETIMEDOUT;
        case GE_REMCLOSE:
            return ECONNRESET;
        case GE_HOSTDOWN:
            return EHOSTUNREACH;
        case GE_CONNREFUSE:
            return ECONNREFUSED;
        case GE_PERM:
            return EACCES;
        case GE_ADDRINUSE:
            return EADDRINUSE;
        case GE_LOCALCLOSED:
        case GE_SHUTDOWN:
            return ESHUTDOWN;
        default:
            return EIO;
    }
}

}  // namespace

// The name lookup runs on a thread of its own, so that a resolver that
// does not answer holds up nobody: an Open that stops waiting leaves the
// lookup to end by itself, and the last owner frees this. The port keeps
// the last one, so that the retries of a hanging lookup wait for it again
// instead of each adding a thread.
struct RemoteLookup {
    explicit RemoteLookup(std::string host) : host(std::move(host)) {}
    bool Done() {
        std::lock_guard hold(lock);
        return done;
    }
    const std::string host;
    std::mutex lock;  // guards the fields below
    bool done = false;
    int gaiError = 0;
    int systemError = 0;
    std::string numeric;
    bool ipv6 = false;
    WakeSignal finished;
};

namespace {

using Lookup = RemoteLookup;

void RunLookup(const std::shared_ptr<Lookup>& lookup, const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    const int systemError = errno;
    std::string numeric;
    bool ipv6 = false;
    if (error == 0 && found != nullptr) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* where =
            found->ai_family == AF_INET6
                ? static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
        ipv6 = found->ai_family == AF_INET6;
        if (::inet_ntop(found->ai_family, where, text, sizeof text) != nullptr) {
            numeric = text;
        }
    }
    if (found != nullptr) {
        ::freeaddrinfo(found);
    }
    std::lock_guard hold(lookup->lock);
    lookup->done = true;
    lookup->gaiError = error;
    lookup->systemError = systemError;
    lookup->numeric = std::move(numeric);
    lookup->ipv6 = ipv6;
    lookup->finished.Notify();
}

struct Answer {
    bool done = false;
    int error = 0;
    unsigned value = 0;
};

void Answered(sergensio*, int err, unsigned int value, void* data) {
    auto* answer = static_cast<Answer*>(data);
    answer->done = true;
    answer->error = err;
    answer->value = value;
}

// gensio keeps process-wide tables (its registry of stack layers, and the
// layers it loads on first use) in memory taken from whichever os funcs
// first needed them. Each connection frees its own os funcs when it ends,
// so those tables are made here first, by os funcs that live as long as
// the process; otherwise the next connection works in freed memory.
//
// gensio also writes to its sockets without MSG_NOSIGNAL, so a server that
// closes the connection while something is on its way would end the whole
// process with SIGPIPE. The write's EPIPE is enough: SIGPIPE is ignored
// from the first connection on, unless the program handles it itself.
void PrepareGensio() {
    static const bool prepared = [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            ::signal(SIGPIPE, SIG_IGN);
        }
        selector_s* selector = nullptr;
        gensio_os_funcs* os = nullptr;
        if (sel_alloc_selector_nothread(&selector) != 0) {
            return false;
        }
        if (gensio_unix_funcs_alloc(selector, 0, &os) != 0 || os == nullptr) {
            sel_free_selector(selector);
            return false;
        }
        // Making (not opening) one of each stack registers and loads every
        // layer a port uses; nothing is connected.
        for (const char* stack : {"telnet(rfc2217),tcp,ipv4,127.0.0.1,9", "tcp,ipv4,127.0.0.1,9"}) {
            gensio* io = nullptr;
            if (str_to_gensio(stack, os, nullptr, nullptr, &io) == 0) {
                gensio_free(io);
            }
        }
        gensio_time none{0, 0};
        gensio_os_funcs_service(os, &none);
        return true;
    }();
    static_cast<void>(prepared);
}

constexpr std::size_t kReceiveBound = 256 * 1024;

constexpr char kNoOption[] = "the server does not answer the COM Port Control option (RFC 2217)";

}  // namespace

bool RemotePortsBuiltIn() {
    return true;
}

struct RemotePort::Impl {
    explicit Impl(WakeSignal& wake) : wake(wake) {}
    ~Impl() { Free(); }

    WakeSignal& wake;
    selector_s* selector = nullptr;
    gensio_os_funcs* os = nullptr;
    int wakeFd = -1;
    gensio_iod* wakeIod = nullptr;
    bool wakeCleared = false;
    gensio* io = nullptr;
    sergensio* serial = nullptr;
    bool woken = false;
    bool opened = false;
    bool openDone = false;
    int openError = 0;
    bool closeDone = false;
    // The connection ended; closedError says why.
    bool closed = false;
    int closedError = 0;
    std::vector<std::uint8_t> received;
    std::size_t receivedPos = 0;
    bool readPaused = false;
    bool writable = true;
    int modem = 0;
    bool modemKnown = false;
    // The modem-state mask has been sent on this connection.
    bool maskAsked = false;
    // When bytes last came, and how many times in a row they followed the
    // ones before closely: a stream, not single messages.
    Clock::time_point lastArrival{};
    unsigned closeArrivals = 0;

    int Setup() {
        PrepareGensio();
        if (sel_alloc_selector_nothread(&selector) != 0) {
            return ENOMEM;
        }
        if (gensio_unix_funcs_alloc(selector, 0, &os) != 0) {
            return ENOMEM;
        }
        // A descriptor of its own for the same signal: the loop lets go of
        // it when the connection ends, whoever goes first.
        wakeFd = ::fcntl(wake.fd(), F_DUPFD_CLOEXEC, 0);
        if (wakeFd < 0) {
            return errno;
        }
        if (os->add_iod(os, GENSIO_IOD_SOCKET, wakeFd, &wakeIod) != 0) {
            return ENOMEM;
        }
        if (os->set_fd_handlers(wakeIod, this, &Impl::WakeReadable, nullptr, nullptr,
                                &Impl::WakeHandlersCleared) != 0) {
            os->release_iod(wakeIod);
            wakeIod = nullptr;
            return ENOMEM;
        }
        os->set_read_handler(wakeIod, true);
        return 0;
    }

    static void WakeReadable(gensio_iod*, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->wake.Clear();
        self->woken = true;
    }
    static void WakeHandlersCleared(gensio_iod*, void* data) {
        static_cast<Impl*>(data)->wakeCleared = true;
    }

    // Runs the loop once, at most ms long.
    void Service(int ms) {
        gensio_time timeout{ms / 1000, (ms % 1000) * 1000000};
        gensio_os_funcs_service(os, &timeout);
    }

    // A server may forward a stream in small pieces (ser2net sends 64 bytes
    // at a time unless configured otherwise), each a turn of this loop and
    // of the worker's. Once pieces have kept following each other closely,
    // the loop waits a moment (a wake ends it) and takes what came
    // meanwhile at once; a message of a few pieces is not held up.
    void Gather(std::size_t waitingBefore) {
        constexpr std::size_t kEnough = 4096;
        constexpr auto kStreamGap = std::chrono::microseconds(2000);
        constexpr unsigned kStreamPieces = 8;
        constexpr int kGatherMs = 1;
        const std::size_t waiting = received.size() - receivedPos;
        if (waiting == waitingBefore || closed) {
            return;
        }
        const auto now = Clock::now();
        closeArrivals = now - lastArrival < kStreamGap ? closeArrivals + 1 : 0;
        lastArrival = now;
        if (closeArrivals < kStreamPieces || waiting >= kEnough || readPaused) {
            return;
        }
        pollfd woken{wake.fd(), POLLIN, 0};
        if (::poll(&woken, 1, kGatherMs) == 0) {
            Service(0);
        }
    }

    static void OpenDone(gensio*, int err, void* data) {
        auto* self = static_cast<Impl*>(data);
        self->openDone = true;
        self->openError = err;
    }
    static void CloseDone(gensio*, void* data) { static_cast<Impl*>(data)->closeDone = true; }

    static int Event(gensio*, void* data, int event, int err, unsigned char* buf, gensiods* buflen,
                     const char* const*) {
        auto* self = static_cast<Impl*>(data);
        switch (event) {
            case GENSIO_EVENT_READ:
                if (err != 0) {
                    self->closed = true;
                    self->closedError = err;
                    gensio_set_read_callback_enable(self->io, false);
                    return 0;
                }
                self->received.insert(self->received.end(), buf, buf + *buflen);
                if (self->received.size() - self->receivedPos >= kReceiveBound) {
                    self->readPaused = true;
                    gensio_set_read_callback_enable(self->io, false);
                }
                return 0;
            case GENSIO_EVENT_WRITE_READY:
                self->writable = true;
                gensio_set_write_callback_enable(self->io, false);
                return 0;
            case GENSIO_EVENT_SER_MODEMSTATE: {
                unsigned state = 0;
                std::memcpy(&state, buf, sizeof state);
                constexpr std::pair<unsigned, int> kLines[] = {
                    {SERGENSIO_MODEMSTATE_CTS, TIOCM_CTS},
                    {SERGENSIO_MODEMSTATE_DSR, TIOCM_DSR},
                    {SERGENSIO_MODEMSTATE_RI, TIOCM_RI},
                    {SERGENSIO_MODEMSTATE_CD, TIOCM_CD},
                };
                int lines = 0;
                for (const auto& [bit, line] : kLines) {
                    if ((state & bit) != 0) {
                        lines |= line;
                    }
                }
                self->modem = lines;
                self->modemKnown = true;
                return 0;
            }
            default:
                return GE_NOTSUP;
        }
    }

    // gensio tears a connection down on its loop, whatever state it was
    // left in (open, failed while opening, ended by the server), and frees
    // it only at the end of that; a loop freed sooner leaves the
    // connection's memory behind. So every connection is closed and the
    // loop run until gensio confirms: output gets waitMs to leave, the
    // teardown itself at least kTeardownMs.
    void CloseConnection(int waitMs) {
        constexpr int kTeardownMs = 250;
        if (io == nullptr) {
            return;
        }
        closeDone = false;
        // GE_NOTREADY: nothing left to close (an open that failed outright).
        if (gensio_close(io, &Impl::CloseDone, this) == 0) {
            const auto deadline =
                Clock::now() + std::chrono::milliseconds(std::max(waitMs, kTeardownMs));
            while (!closeDone && MsUntil(deadline) > 0) {
                Service(MsUntil(deadline));
            }
        }
        gensio_free(io);
        io = nullptr;
        serial = nullptr;
        opened = false;
        // Work the free leaves for the loop (deferred ops) runs now.
        Service(0);
    }

    void Free() {
        CloseConnection(0);
        if (wakeIod != nullptr) {
            os->clear_fd_handlers(wakeIod);
            const auto deadline = Clock::now() + std::chrono::milliseconds(100);
            while (!wakeCleared && MsUntil(deadline) > 0) {
                Service(MsUntil(deadline));
            }
            os->release_iod(wakeIod);
            wakeIod = nullptr;
        }
        if (wakeFd >= 0) {
            ::close(wakeFd);
            wakeFd = -1;
        }
        if (os != nullptr) {
            gensio_os_funcs_free(os);
            os = nullptr;
        }
        if (selector != nullptr) {
            sel_free_selector(selector);
            selector = nullptr;
        }
    }
};

RemotePort::RemotePort(WakeSignal& wake) : wake_(wake) {}

RemotePort::~RemotePort() {
    Close(0);
}

bool RemotePort::IsOpen() const {
    return impl_ != nullptr && impl_->opened;
}

bool RemotePort::CarriesLine() const {
    return impl_ != nullptr && impl_->serial != nullptr;
}

int RemotePort::Open(const RemoteAddress& address, const std::function<bool()>& keepWaiting) {
    Close(0);
    reason_.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectMs);
    const auto fail = [this](int error, std::string reason) {
        reason_ = std::move(reason);
        impl_.reset();
        return error;
    };

    // Waits for a lookup to end; 0, or why the wait stopped.
    const auto waitFor = [&](Lookup& pending) {
        while (!pending.Done()) {
            const int left = MsUntil(deadline);
            if (left == 0) {
                return ETIMEDOUT;
            }
            pollfd fds[2] = {{pending.finished.fd(), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
            if (::poll(fds, 2, left) > 0 && (fds[1].revents & POLLIN) != 0) {
                wake_.Clear();
                if (!keepWaiting()) {
                    return ECANCELED;
                }
            }
        }
        return 0;
    };
    // One lookup at a time: one still out for this host is waited for
    // again; one for another host (the user changed the name) ends first.
    if (lookup_ != nullptr && lookup_->host != address.host && !lookup_->Done()) {
        if (const int error = waitFor(*lookup_); error != 0) {
            return fail(error, "looking up " + lookup_->host + ": " + SystemErrorText(error));
        }
    }
    if (lookup_ == nullptr || lookup_->host != address.host || lookup_->Done()) {
        lookup_ = std::make_shared<Lookup>(address.host);
        std::thread(RunLookup, lookup_, address.host).detach();
    }
    const std::shared_ptr<Lookup> lookup = lookup_;
    if (const int error = waitFor(*lookup); error != 0) {
        return fail(error, error == ECANCELED ? SystemErrorText(ECANCELED)
                                              : "looking up " + address.host + ": " +
                                                    SystemErrorText(error));
    }
    std::string numeric;
    bool ipv6 = false;
    {
        std::lock_guard hold(lookup->lock);
        if (lookup->gaiError != 0) {
            const std::string why = lookup->gaiError == EAI_SYSTEM
                                        ? SystemErrorText(lookup->systemError)
                                        : std::string(::gai_strerror(lookup->gaiError));
            // A resolver that could not ask is asked again; a name it does
            // not know waits for the user.
            const int error = lookup->gaiError == EAI_AGAIN    ? ENETUNREACH
                              : lookup->gaiError == EAI_SYSTEM ? lookup->systemError
                                                               : EADDRNOTAVAIL;
            return fail(error, why);
        }
        numeric = lookup->numeric;
        ipv6 = lookup->ipv6;
    }

    impl_ = std::make_unique<Impl>(wake_);
    if (const int error = impl_->Setup(); error != 0) {
        return fail(error, SystemErrorText(error));
    }
    // gensio reads 1 KiB at a time unless told otherwise; a flood then
    // costs a turn of the loop per KiB.
    const std::string stack =
        std::string(address.carriesLine() ? "telnet(rfc2217,readbuf=65536,writebuf=65536)," : "") +
        "tcp(readbuf=65536)," + (ipv6 ? "ipv6," : "ipv4,") + numeric + "," +
        std::to_string(address.port);
    if (const int err =
            str_to_gensio(stack.c_str(), impl_->os, &Impl::Event, impl_.get(), &impl_->io);
        err != 0) {
        return fail(ToErrno(err), gensio_err_to_str(err));
    }
    if (const int err = gensio_open(impl_->io, &Impl::OpenDone, impl_.get()); err != 0) {
        return fail(ToErrno(err), gensio_err_to_str(err));
    }
    while (!impl_->openDone) {
        const int left = MsUntil(deadline);
        if (left == 0) {
            return fail(ETIMEDOUT, SystemErrorText(ETIMEDOUT));
        }
        impl_->woken = false;
        impl_->Service(left);
        if (impl_->woken && !keepWaiting()) {
            return fail(ECANCELED, SystemErrorText(ECANCELED));
        }
    }
    if (impl_->openError != 0) {
        const int error = ToErrno(impl_->openError);
        return fail(error, error != EIO ? SystemErrorText(error)
                                        : std::string(gensio_err_to_str(impl_->openError)));
    }
    impl_->opened = true;
    if (address.carriesLine()) {
        impl_->serial = gensio_to_sergensio(impl_->io);
    }
    gensio_set_read_callback_enable(impl_->io, true);
    return 0;
}

int RemotePort::ApplySettings(const RemoteLineSettings& wanted, RemoteLineSettings& confirmed) {
    if (!IsOpen()) {
        return EBADF;
    }
    sergensio* serial = impl_->serial;
    if (serial == nullptr) {
        return ENOTTY;
    }
    Answer answers[5];
    using Call = int (*)(sergensio*, unsigned, sergensio_done, void*);
    const std::pair<Call, unsigned> calls[5] = {
        {sergensio_baud, wanted.baudRate},           {sergensio_datasize, wanted.dataBits},
        {sergensio_parity, wanted.parity},           {sergensio_stopbits, wanted.stopBits},
        {sergensio_flowcontrol, wanted.flowControl},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        if (const int err = calls[i].first(serial, calls[i].second, Answered, &answers[i]);
            err != 0) {
            // The telnet layer refuses at once when the server declined the option.
            reason_ = err == GE_NOTSUP ? kNoOption : gensio_err_to_str(err);
            // The callbacks of the calls made may still come; they must
            // find their answers, so the loop below still waits for them.
            answers[i].done = true;
            answers[i].error = err;
        }
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
    const auto allDone = [&answers] {
        return std::all_of(std::begin(answers), std::end(answers),
                           [](const Answer& a) { return a.done; });
    };
    while (!allDone() && MsUntil(deadline) > 0 && !impl_->closed) {
        impl_->Service(MsUntil(deadline));
    }
    if (!allDone()) {
        const bool none = std::none_of(std::begin(answers), std::end(answers),
                                       [](const Answer& a) { return a.done; });
        // A server still busy with the previous connection (ser2net takes
        // one at a time) takes the next and closes it at once: that is
        // tried again, as a refused connection is.
        const bool closedByServer = impl_->closed;
        // Pending answers point into this frame: the connection goes.
        impl_->CloseConnection(0);
        impl_.reset();
        if (closedByServer) {
            reason_ = "the server closed the connection";
            return ECONNRESET;
        }
        if (none) {
            // Silent: the worker tries it again, less and less often.
            reason_ = kNoOption;
            return EPROTONOSUPPORT;
        }
        reason_ = "the server did not confirm every setting";
        return EINVAL;
    }
    for (const Answer& answer : answers) {
        if (answer.error == GE_NOTSUP) {
            reason_ = kNoOption;
            return EPROTONOSUPPORT;
        }
        if (answer.error != 0) {
            reason_ = gensio_err_to_str(answer.error);
            return ToErrno(answer.error);
        }
    }
    confirmed = {answers[0].value, answers[1].value, answers[2].value, answers[3].value,
                 answers[4].value};
    // Every change of the modem lines is to be reported, with their levels.
    // Asked only now that no setting awaits its answer: gensio matches a
    // server's answer to the mask (which RFC 2217 servers may send) against
    // the settings still pending, and would take it for one of theirs.
    if (!impl_->maskAsked) {
        impl_->maskAsked = true;
        static_cast<void>(sergensio_modemstate(serial, 0xff));
    }
    return 0;
}

int RemotePort::SetOutputLine(int bit, bool on) {
    if (!IsOpen()) {
        return EBADF;
    }
    if (impl_->serial == nullptr) {
        return ENOTTY;
    }
    int err = GE_INVAL;
    if (bit == TIOCM_DTR) {
        err = sergensio_dtr(impl_->serial, on ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF, nullptr,
                            nullptr);
    } else if (bit == TIOCM_RTS) {
        err = sergensio_rts(impl_->serial, on ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF, nullptr,
                            nullptr);
    }
    return ToErrno(err);
}

int RemotePort::SetBreak(bool on) {
    if (!IsOpen()) {
        return EBADF;
    }
    if (impl_->serial == nullptr) {
        return ENOTTY;
    }
    return ToErrno(sergensio_sbreak(impl_->serial, on ? SERGENSIO_BREAK_ON : SERGENSIO_BREAK_OFF,
                                    nullptr, nullptr));
}

int RemotePort::ModemLines(int& lines) const {
    if (!IsOpen()) {
        return EBADF;
    }
    // Until the server's first notice every input line reads low.
    if (impl_->serial == nullptr) {
        return ENOTTY;
    }
    lines = impl_->modem;
    return 0;
}

RemotePort::Transfer RemotePort::Receive(std::uint8_t* buffer, std::size_t size) {
    if (!IsOpen()) {
        return {0, EBADF, false};
    }
    Impl& impl = *impl_;
    const std::size_t waiting = impl.received.size() - impl.receivedPos;
    if (waiting == 0) {
        if (impl.closed) {
            return {0, ToErrno(impl.closedError), true};
        }
        return {};
    }
    const std::size_t count = std::min(waiting, size);
    std::memcpy(buffer, impl.received.data() + impl.receivedPos, count);
    impl.receivedPos += count;
    if (impl.receivedPos == impl.received.size()) {
        impl.received.clear();
        impl.receivedPos = 0;
    }
    if (impl.readPaused && impl.received.size() - impl.receivedPos < kReceiveBound / 2) {
        impl.readPaused = false;
        gensio_set_read_callback_enable(impl.io, true);
    }
    return {count, 0, false};
}

RemotePort::Transfer RemotePort::Send(const std::uint8_t* data, std::size_t length) {
    if (!IsOpen()) {
        return {0, EBADF, false};
    }
    Impl& impl = *impl_;
    if (impl.closed) {
        return {0, ToErrno(impl.closedError), true};
    }
    gensiods count = 0;
    if (const int err = gensio_write(impl.io, &count, data, length, nullptr); err != 0) {
        impl.closed = true;
        impl.closedError = err;
        return {0, ToErrno(err), true};
    }
    if (count < length) {
        impl.writable = false;
        gensio_set_write_callback_enable(impl.io, true);
    }
    return {static_cast<std::size_t>(count), 0, false};
}

short RemotePort::Poll(short events, int timeoutMs) {
    if (!IsOpen()) {
        return POLLNVAL;
    }
    Impl& impl = *impl_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    impl.woken = false;
    for (bool first = true;; first = false) {
        short ready = 0;
        if ((events & POLLIN) != 0 && impl.received.size() > impl.receivedPos) {
            ready |= POLLIN;
        }
        if ((events & POLLOUT) != 0 && impl.writable) {
            ready |= POLLOUT;
        }
        if (impl.closed) {
            ready |= POLLHUP;
        }
        if (ready != 0 || impl.woken) {
            return ready;
        }
        const int left = MsUntil(deadline);
        if (left == 0 && !first) {
            return 0;
        }
        const std::size_t waiting = impl.received.size() - impl.receivedPos;
        impl.Service(left);
        if ((events & POLLIN) != 0) {
            impl.Gather(waiting);
        }
    }
}

void RemotePort::Close(int waitMs) {
    if (impl_ == nullptr) {
        return;
    }
    impl_->CloseConnection(waitMs);
    impl_.reset();
}

}  // namespace zarnel
