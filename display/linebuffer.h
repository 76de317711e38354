#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "display/textstyle.h"

namespace zarnel {

// The display lines, oldest first, in a ring of strings. A line dropped at
// the head keeps its storage for a later line, so once the ring and its
// lines have grown to their working size, starting and dropping lines
// allocates nothing. The few lines with style keep their runs beside, by
// serial, so a line without any costs nothing.
class LineBuffer {
  public:
    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] bool empty() const { return size_ == 0; }

    // Every line gets the next serial number when it is started; the
    // oldest line kept has this one. Lets a reader that caches something
    // per line (the view's widths) tell which lines are new or gone.
    [[nodiscard]] std::uint64_t FirstSerial() const { return firstSerial_; }

    // Line i, 0 being the oldest.
    [[nodiscard]] const std::string& operator[](std::size_t i) const {
        return slots_[(head_ + i) % slots_.size()];
    }

    // The newest line. The buffer must not be empty.
    std::string& back() { return slots_[(head_ + size_ - 1) % slots_.size()]; }

    // The style runs of line i (none for most lines). The last run of the
    // newest line may end at LineOutput::kRunOpen: at its text's end.
    [[nodiscard]] const std::vector<StyleRun>& RunsOf(std::size_t i) const;
    // The newest line's runs, to add to. The buffer must not be empty.
    std::vector<StyleRun>& BackRuns();
    // The newest line's runs, taken from it (it has none then).
    [[nodiscard]] std::vector<StyleRun> TakeBackRuns();

    // Appends an empty line and returns it.
    std::string& PushBack();
    // Drops the oldest line. The buffer must not be empty.
    void PopFront();
    // Drops the oldest lines until fewer than rows (at least 1) are kept,
    // so that the line started next makes rows; lines under a hold stay,
    // within its bounds.
    void MakeRoom(std::size_t rows);

    // How far a hold may take the buffer past `rows`: a paused view under
    // a flood must not take the desktop's memory. A line costs its slot
    // (32 bytes) and, when longer than 15 bytes, its text on the heap:
    // the defaults come to at most some 200 MiB.
    struct HoldBounds {
        std::size_t lines = 1'000'000;               // beyond `rows`
        std::size_t textBytes = std::size_t{128} << 20;  // of all lines kept
    };

    // A reader's hold: from now on MakeRoom keeps line serial and every
    // later one, so that what the window shows neither goes nor moves
    // while lines arrive, within bounds. Past either bound MakeRoom drops
    // the oldest lines again, held or not, one for each new line. A hold
    // replaces the one before; Clear ends it.
    void Hold(std::uint64_t serial, HoldBounds bounds);
    void Hold(std::uint64_t serial);  // within the default bounds
    // Ends the hold and at once drops what MakeRoom would have dropped
    // without it, as of its last call: the buffer is back to `rows`. A ring
    // that a long hold grew past kRingKeptSlots gives its storage back.
    void Release();
    [[nodiscard]] bool Holding() const { return holding_; }
    // Moves every line of other to the end, oldest first; other is left empty.
    void TakeAll(LineBuffer& other);
    // Drops every line and gives their storage back, keeping only a small
    // ring of empty lines: a flood can leave many megabytes behind.
    void Clear();

    // The heap bytes the ring and its lines hold now.
    [[nodiscard]] std::size_t StorageBytes() const;

    // The ring's size that Clear keeps.
    static constexpr std::size_t kReservedSlots = 8;
    // A ring up to this size stays after a hold: a flood that the window
    // shows at 15 frames a second fills about that much between frames.
    static constexpr std::size_t kRingKeptSlots = std::size_t{1} << 18;

  private:
    void Grow();
    // Whether MakeRoom keeps the oldest line for the hold.
    [[nodiscard]] bool KeepsFront(std::size_t rows) const;

    // The runs of the lines that have style, in serial order.
    struct StyledLine {
        std::uint64_t serial = 0;
        std::vector<StyleRun> runs;
    };
    void DropStyledBefore(std::uint64_t serial);

    std::vector<std::string> slots_;
    std::deque<StyledLine> styled_;
    static constexpr std::size_t kSpareRuns = 64;
    std::vector<std::vector<StyleRun>> spareRuns_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::uint64_t firstSerial_ = 0;
    // The text bytes of every line but the newest, which still grows
    // in place (back()); counted when the next line starts.
    std::size_t textBytes_ = 0;
    bool holding_ = false;
    std::uint64_t holdSerial_ = 0;
    HoldBounds bounds_;
    // The rows of the last MakeRoom, and whether no line has started
    // since: what Release trims to.
    std::size_t roomRows_ = 0;
    bool roomMade_ = false;
};

}  // namespace zarnel
