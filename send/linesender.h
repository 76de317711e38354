#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "core/lineending.h"
#include "core/messagebox.h"
#include "core/sendqueue.h"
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

// The send line's HEX as the Send dialog's parser reads it: a token
// "0x41" is "41", and a run of hex digits longer than a unit that splits
// into whole units ("414243" with 1-byte units) is those units. Other
// tokens are left for the parser to take or refuse.
[[nodiscard]] std::string SendLineHexTokens(std::string_view text, std::int32_t unitLengthIndex);

// Turns a line into bytes with the Send dialog's parser, then puts the
// line ending after ASCII text. On failure the parser's message box has
// been shown (an "Incorrect string" names the token) and out is not to be
// sent.
[[nodiscard]] bool BuildLineBytes(const SendLineRequest& request, SendBuffer& out,
                                  MessageBox& messageBox);

// Hands the send line's lines to the port worker as jobs of the send
// queue, one job per line, in the order they were sent. The queue puts a
// Send dialog transfer that starts ahead of the lines waiting; a line that
// finds a job out waits its turn. Each job owns a copy of its line, so the
// sender never waits for the worker to give bytes back.
//
// Window thread only.
class LineSender {
  public:
    // Lines beyond this many waiting are refused rather than piled up
    // behind a port that takes nothing.
    static constexpr std::size_t kMaxWaiting = 64;

    LineSender(SendQueue& queue, WorkerControl& worker) : queue_(queue), worker_(worker) {}
    LineSender(const LineSender&) = delete;
    LineSender& operator=(const LineSender&) = delete;

    // Submits a copy of the bytes behind the jobs already queued and wakes
    // the worker; false when kMaxWaiting lines wait already (or memory is
    // short for the copy).
    [[nodiscard]] bool Submit(const std::uint8_t* data, std::size_t size);
    // Forgets its lines that ended, keeping the count of one a port loss
    // cut short for TakeLostPass.
    void Pump();

    // Drops the lines waiting and cuts short a line of this sender that
    // is out (at most a few more bytes of it go); the dialog's job is left
    // alone.
    void Cancel();

    // Lines the worker has not taken yet.
    [[nodiscard]] std::size_t Waiting() const;
    // Whether the worker is writing a line of this sender now.
    [[nodiscard]] bool PassOut() const;
    // The bytes written, and the length, of the last line a port loss cut
    // short, or written -1; reading clears it.
    struct LostPass {
        std::int32_t written = -1;
        std::int32_t length = 0;
    };
    [[nodiscard]] LostPass TakeLostPass();

  private:
    SendQueue& queue_;
    WorkerControl& worker_;
    // The lines submitted and not seen ended yet, oldest first.
    std::deque<std::shared_ptr<SendJob>> jobs_;
    LostPass lost_;
};

}  // namespace zarnel
