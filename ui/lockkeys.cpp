#include "ui/lockkeys.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <cstdint>

// Xlib needs a Qt that talks to X11 (for the display connection) and the
// library itself; without either, nothing is known and the panes stay blank.
#if ZARNEL_HAVE_X11 && QT_CONFIG(xcb)
#define ZARNEL_LOCK_KEYS_FROM_X11 1
#else
#define ZARNEL_LOCK_KEYS_FROM_X11 0
#endif

#if ZARNEL_LOCK_KEYS_FROM_X11
// Xlib's macros (None, Bool, Status...) clash with Qt's names; it comes last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace zarnel {

#if ZARNEL_LOCK_KEYS_FROM_X11

namespace {

int IndicatorIndex(Display* display, const char* name) {
    int index = -1;
    Bool on = False;
    const Atom atom = XInternAtom(display, name, True);
    if (atom == 0 || !XkbGetNamedIndicator(display, atom, &index, &on, nullptr, nullptr)) {
        return -1;
    }
    return index;
}

bool IndicatorOn(unsigned int state, int index) {
    return index >= 0 && index < 32 && (state & (1u << index)) != 0;
}

}  // namespace

// Qt reads the connection's events itself and shows each one to native
// event filters first (on the window thread, as "xcb_generic_event_t").
// The keyboard extension's events share one event code; the second byte
// tells which kind.
class LockKeys::Watch final : public QAbstractNativeEventFilter {
  public:
    explicit Watch(int eventCode) : eventCode_(eventCode) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~Watch() override {
        if (QCoreApplication* app = QCoreApplication::instance(); app != nullptr) {
            app->removeNativeEventFilter(this);
        }
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type == "xcb_generic_event_t" && message != nullptr) {
            const auto* event = static_cast<const std::uint8_t*>(message);
            if ((event[0] & 0x7F) == eventCode_ && event[1] == XkbIndicatorStateNotify) {
                changed = true;
                if (onChange) {
                    onChange();
                }
            }
        }
        return false;  // Qt still handles it as before
    }

    // Whether the state read last may be out of date.
    bool changed = true;
    std::optional<State> last;
    std::function<void()> onChange;

  private:
    int eventCode_;
};

LockKeys::LockKeys() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 == nullptr || x11->display() == nullptr) {
        return;
    }
    Display* display = x11->display();
    capsIndex_ = IndicatorIndex(display, "Caps Lock");
    numIndex_ = IndicatorIndex(display, "Num Lock");
    scrollIndex_ = IndicatorIndex(display, "Scroll Lock");
    display_ = display;
    int opcode = 0;
    int eventCode = 0;
    int errorCode = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (XkbQueryExtension(display, &opcode, &eventCode, &errorCode, &major, &minor) &&
        XkbSelectEventDetails(display, XkbUseCoreKbd, XkbIndicatorStateNotify, XkbAllIndicatorsMask,
                              XkbAllIndicatorsMask)) {
        XFlush(display);
        watch_ = std::make_unique<Watch>(eventCode);
    }
}

LockKeys::~LockKeys() = default;

void LockKeys::SetChangeHandler(std::function<void()> handler) {
    if (watch_) {
        watch_->onChange = std::move(handler);
    }
}

std::optional<LockKeys::State> LockKeys::Read() const {
    if (display_ == nullptr) {
        return std::nullopt;
    }
    if (watch_ && !watch_->changed) {
        return watch_->last;
    }
    unsigned int state = 0;
    std::optional<State> read;
    if (XkbGetIndicatorState(static_cast<Display*>(display_), XkbUseCoreKbd, &state) == Success) {
        read = State{IndicatorOn(state, capsIndex_), IndicatorOn(state, numIndex_),
                     IndicatorOn(state, scrollIndex_)};
    }
    // A change the server makes after answering comes as an event after
    // the answer, so clearing the mark here loses none.
    if (watch_ && read) {
        watch_->changed = false;
        watch_->last = read;
    }
    return read;
}

#else

class LockKeys::Watch {};

LockKeys::LockKeys() = default;
LockKeys::~LockKeys() = default;

void LockKeys::SetChangeHandler(std::function<void()>) {}

std::optional<LockKeys::State> LockKeys::Read() const {
    return std::nullopt;
}

#endif

}  // namespace zarnel
