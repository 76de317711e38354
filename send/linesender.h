#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/lineending.h"
#include "core/messagebox.h"
#include "core/sendslot.h"
#include "core/workercontrol.h"
#include "send/sendbuffer.h"

namespace zarnel {

// One line of the send line, as the user typed it and chose to send it.
struct SendLineRequest {
    std::string text;  // bytes as the view shows them (Latin-1 or UTF-8)
    std::int32_t formatIndex = 0;
    std::int32_t unitLengthIndex = 0;    // the Send dialog's
    bool reverseBytes = false;           // the Send dialog's
    LineEnding ending = LineEnding::Lf;  // only after ASCII
};

// Turns a line into bytes with the Send dialog's parser, then puts the
// line ending after ASCII text. On failure the parser's message box has
// been shown and out is not to be sent.
[[nodiscard]] bool BuildLineBytes(const SendLineRequest& request, SendBuffer& out,
                                  MessageBox& messageBox);

// Hands the send line's lines to the port worker through the same slot as
// the Send dialog, one pass per line, in the order they were sent. A line
// that finds the slot taken (the dialog's transfer, or the previous line
// still going out) waits in a queue of copies; the block lent to the
// worker is only refilled once the worker has given it back.
//
// Window thread only. The object must outlive every pass it lent: it goes
// after the worker has stopped.
class LineSender {
  public:
    // Lines beyond this many waiting are refused rather than piled up
    // behind a port that takes nothing.
    static constexpr std::size_t kMaxWaiting = 64;

    LineSender(SendSlot& slot, WorkerControl& worker) : slot_(slot), worker_(worker) {}
    LineSender(const LineSender&) = delete;
    LineSender& operator=(const LineSender&) = delete;

    // Queues a copy of the bytes behind the lines already waiting; false
    // when kMaxWaiting lines wait already.
    [[nodiscard]] bool Submit(const std::uint8_t* data, std::size_t size);
    // Notes a pass of its own the worker gave back and lends the next
    // waiting line if the slot is free and mayLend holds (it does not
    // while the Send dialog has a claim on the slot).
    void Pump(bool mayLend);

    // Drops the lines waiting and cuts short a line of this sender that
    // is out (at most one more byte of it goes); the dialog's pass is left
    // alone.
    void Cancel();

    // Lines not lent yet.
    [[nodiscard]] std::size_t Waiting() const { return waiting_.size(); }
    // Whether the worker holds a line of this sender now.
    [[nodiscard]] bool PassOut() const;
    // The bytes written, and the length, of the last line a port loss cut
    // short, or written -1; reading clears it.
    struct LostPass {
        std::int32_t written = -1;
        std::int32_t length = 0;
    };
    [[nodiscard]] LostPass TakeLostPass();

  private:
    SendSlot& slot_;
    WorkerControl& worker_;
    std::deque<std::vector<std::uint8_t>> waiting_;
    SendBuffer block_;   // the bytes lent; rebuilt only while not lent
    bool lent_ = false;  // block_ was lent and not seen back yet
    LostPass lost_;
};

}  // namespace zarnel
