#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/findpattern.h"

namespace zarnel {

class UnitFormatter;

// A place in the lines: a line's serial and a byte offset in it.
struct FindPos {
    std::uint64_t serial = 0;
    std::size_t offset = 0;

    auto operator<=>(const FindPos&) const = default;
};

// One match: from begin to end (exclusive), both in the lines where the
// match's first and last bytes lie; a match that spans line ends has them
// in different lines.
struct FindMatch {
    FindPos begin;
    FindPos end;

    bool operator==(const FindMatch&) const = default;
};

// Finds a pattern along consecutive lines fed one at a time, with what it
// needs of the lines fed before (at most the needle's length less one byte)
// to find the matches that span line ends.
class MatchScan {
  public:
    // pattern must outlive the scan.
    explicit MatchScan(const FindPattern& pattern);

    // Takes line serial; found(match) gets every match whose last byte
    // lies in it, in the order of their starts.
    void Feed(std::uint64_t serial, std::string_view line,
              const std::function<void(const FindMatch&)>& found);
    // The next line fed does not follow the last one (lines in between
    // were dropped).
    void Break() {
        carryBytes_.clear();
        carryPos_.clear();
    }
    // Forgets what it holds of lines before serial.
    void DropBefore(std::uint64_t serial);
    // The first line a match still to complete could start in, if any.
    [[nodiscard]] std::optional<std::uint64_t> PendingFrom() const;

  private:
    // Whether the needle's bytes from skip on match text, which has as
    // many bytes.
    [[nodiscard]] bool MatchesAt(const char* text, std::size_t skip = 0) const;
    // The matches that start in the carry and end in region.
    void FindCarried(std::uint64_t serial, std::size_t from, std::string_view region,
                     const std::function<void(const FindMatch&)>& found) const;
    // The matches inside region; kFold: compared through the case folding.
    template <bool kFold>
    void FindInside(std::uint64_t serial, std::size_t from, std::string_view region,
                    const std::function<void(const FindMatch&)>& found) const;
    [[nodiscard]] bool EndsUnit(std::string_view region, std::size_t end) const {
        return !pattern_->wholeUnits || end == region.size() || region[end] == ' ';
    }
    // Appends region's last bytes to the carry, keeping fewer than the
    // needle's length; region starts at offset from of line serial.
    void Carry(std::uint64_t serial, std::size_t from, std::string_view region);

    const FindPattern* pattern_;
    // The stream's last bytes, fewer than the needle's, and where each lies.
    std::string carryBytes_;
    std::vector<FindPos> carryPos_;
    // How far a search may move on past each (folded) byte at the
    // needle's last place (Horspool's table).
    std::array<std::uint32_t, 256> shift_{};
};

// Finds a pattern in a formatter's kept lines, on one thread (the
// window's), while the port worker goes on adding lines and dropping the
// oldest. The lines are read in slices, each under one short hold of
// linesLock; between slices the worker may drop lines, which the serials
// tell, and the search goes on from the oldest line left.
class LineFinder {
  public:
    explicit LineFinder(const UnitFormatter& formatter) : formatter_(formatter) {}

    // The pattern to find, or none; forgets the count.
    void SetPattern(std::optional<FindPattern> pattern);
    [[nodiscard]] const std::optional<FindPattern>& pattern() const { return pattern_; }

    // The matches over the kept lines, as they are now. Only lines added
    // since the last count are read (and the newest line again, which may
    // have grown); dropped lines take their matches with them.
    std::size_t CountAll();
    // How many matches start before at, counted as CountAll counts (call
    // it first): at's place among the matches.
    [[nodiscard]] std::size_t CountBefore(FindPos at);

    // The first match that starts after after, else the first of all
    // (wrapping round); none when there is none.
    // From no place: the first match.
    [[nodiscard]] std::optional<FindMatch> Next(std::optional<FindPos> after);
    // The last match that starts before before, else the last of all.
    // From no place: the last match.
    [[nodiscard]] std::optional<FindMatch> Previous(std::optional<FindPos> before);
    // Every match with a byte in lines [first, end), in order.
    [[nodiscard]] std::vector<FindMatch> InLines(std::uint64_t first, std::uint64_t end);

    // Lines read under one hold of the lock, and for tests a call between
    // two holds (where the worker could change the lines).
    void SetSliceLines(std::size_t lines) { sliceLines_ = lines; }
    void SetBetweenSlices(std::function<void()> call) { betweenSlices_ = std::move(call); }

    static constexpr std::size_t kSliceLines = 4096;
    // A slice also ends after this many bytes, for long lines.
    static constexpr std::size_t kSliceBytes = std::size_t{1} << 20;

  private:
    // What a walk does with each line, with the lines locked: false ends it.
    // newest: the line is the newest now; oldest: the oldest line's serial.
    using Visit = std::function<bool(std::uint64_t serial, std::string_view line, bool newest,
                                     std::uint64_t oldest)>;
    // Walks the lines from serial from on, a slice at a time, until visit
    // says stop or the lines end; the scan is told of dropped lines.
    // Returns the oldest line's serial at the last hold.
    std::uint64_t Walk(std::uint64_t from, MatchScan& scan, const Visit& visit);
    // Forgets the counts of lines before oldest.
    void DropCountsBefore(std::uint64_t oldest);

    const UnitFormatter& formatter_;
    std::optional<FindPattern> pattern_;
    std::size_t sliceLines_ = kSliceLines;
    std::function<void()> betweenSlices_;

    // The count so far. Lines before resume_ are counted for good: the
    // number of matches that start in each (only lines that have some).
    // The lines from resume_ on (the newest, which may still grow) are
    // read again each time, from resumeScan_, as it was before them.
    struct LineCount {
        std::uint64_t serial;
        std::size_t count;
    };
    std::deque<LineCount> counted_;
    std::size_t countedTotal_ = 0;
    std::uint64_t resume_ = 0;
    std::optional<MatchScan> resumeScan_;
    std::vector<LineCount> newest_;  // the matches found from resume_ on
    std::size_t newestTotal_ = 0;
};

}  // namespace zarnel
