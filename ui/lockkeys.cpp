#include "ui/lockkeys.h"

#include <QGuiApplication>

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
}

std::optional<LockKeys::State> LockKeys::Read() const {
    if (display_ == nullptr) {
        return std::nullopt;
    }
    unsigned int state = 0;
    if (XkbGetIndicatorState(static_cast<Display*>(display_), XkbUseCoreKbd, &state) != Success) {
        return std::nullopt;
    }
    return State{IndicatorOn(state, capsIndex_), IndicatorOn(state, numIndex_),
                 IndicatorOn(state, scrollIndex_)};
}

#else

LockKeys::LockKeys() = default;

std::optional<LockKeys::State> LockKeys::Read() const {
    return std::nullopt;
}

#endif

}  // namespace zarnel
