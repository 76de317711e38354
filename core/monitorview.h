#pragma once

#include <cstddef>
#include <cstdint>

#include "core/repaintsink.h"

namespace zarnel {

// What the port worker may do with the monitor view. Every call is made on
// the worker's thread and never touches a widget.
class MonitorView : public RepaintSink {
  public:
    // One received byte, handed to the view's formatter.
    virtual void AddByte(std::uint8_t byte) = 0;
    // The port was (re)opened: a partly assembled unit is dropped and the
    // next unit starts a new line.
    virtual void BreakUnit() = 0;
    // The wall-clock time (microseconds since the epoch) of the received
    // block whose bytes come next; the line framing needs it.
    virtual void NoteBlockTime(std::int64_t timeUs) { static_cast<void>(timeUs); }
    // A fresh received block of length bytes read at timeUs: BeginBlock
    // comes just before the block is recorded in the receive history,
    // BlockRecorded just after, then its bytes through AddByte. A view may
    // hold a lock from one to the other (nothing else happens in between),
    // so that the history's end and what it has been given move together.
    virtual void BeginBlock(std::int64_t timeUs, std::size_t length) {
        static_cast<void>(length);
        NoteBlockTime(timeUs);
    }
    virtual void BlockRecorded() {}
    // The bytes of one send pass that went out, shown only when the user
    // asked for an echo; a view without one ignores them. They are not
    // received bytes and count nowhere.
    virtual void AddSentBytes(const std::uint8_t* data, std::size_t length) {
        static_cast<void>(data);
        static_cast<void>(length);
    }
};

}  // namespace zarnel
