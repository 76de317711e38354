/*
 * Searches the kept display lines with a Horspool scan that also joins the end of one line to the
 * start of the next. Walk feeds lines to a callback slice by slice, letting go of the lines lock
 * between slices; counting, stepping forward or back and listing a range are all built on it and
 * differ in where they start, when they stop and which matches they keep. Overlapping matches are
 * all reported, so a fresh scan may start at a line of its own choosing and still agree with a
 * longer one. Only the count keeps state between calls, which is why CountAll has to run before
 * CountBefore.
 */
#include "display/linefinder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "display/unitformatter.h"

namespace zarnel {

// --- MatchScan ---

MatchScan::MatchScan(const FindPattern& pattern) : pattern_(&pattern) {
    const std::string& needle = pattern.needle;
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(needle.size(), UINT32_MAX));
    shift_.fill(std::max<std::uint32_t>(n, 1));
    // The needle's last byte is left out: its distance would be 0 and the search would stand
    // still. A later occurrence overwrites an earlier one, so the smallest distance wins. For
    // "abcab", a gets 1, c gets 2, b gets 3 (from its first place) and other bytes get 5.
    for (std::size_t i = 0; i + 1 < needle.size(); ++i) {
        shift_[static_cast<std::uint8_t>(needle[i])] =
            static_cast<std::uint32_t>(std::min<std::size_t>(needle.size() - 1 - i, UINT32_MAX));
    }
}

bool MatchScan::MatchesAt(const char* text, std::size_t skip) const {
    const std::string& needle = pattern_->needle;
    const std::size_t count = needle.size() - skip;
    if (pattern_->fold == nullptr) {
        return std::memcmp(text, needle.data() + skip, count) == 0;
    }
    // Only the text byte goes through the table; the needle is compared as it is, so with a fold
    // it has to hold folded bytes already.
    for (std::size_t i = 0; i < count; ++i) {
        if (pattern_->fold[static_cast<std::uint8_t>(text[i])] !=
            static_cast<std::uint8_t>(needle[skip + i])) {
            return false;
        }
    }
    return true;
}

// Needs a needle of at least one byte, or the subtraction below would wrap. A short region only
// pushes out part of the old carry: with a needle of 5 bytes, a carry "wxyz" and a region "ab",
// the last two old bytes stay and the carry becomes "yzab". That is how one match can span several
// short lines.
void MatchScan::Carry(std::uint64_t serial, std::size_t from, std::string_view region) {
    const std::size_t keep = pattern_->needle.size() - 1;
    if (keep == 0) {
        return;
    }
    const std::size_t take = std::min(keep, region.size());
    const std::size_t start = region.size() - take;
    if (take == keep) {
        carryBytes_.assign(region.substr(start));
        carryPos_.resize(keep);
    } else {
        const std::size_t old = std::min(carryBytes_.size(), keep - take);
        carryBytes_.erase(0, carryBytes_.size() - old);
        carryPos_.erase(carryPos_.begin(), carryPos_.end() - static_cast<std::ptrdiff_t>(old));
        carryBytes_.append(region.substr(start));
        carryPos_.resize(old + take);
    }
    // The kept old bytes still have their own positions at the front; only the new tail is filled
    // in, counted from the line's start and not the region's.
    for (std::size_t i = 0, at = carryPos_.size() - take; i < take; ++i, ++at) {
        carryPos_[at] = FindPos{serial, from + start + i};
    }
}

// Tries each carried byte as a match's start. With the needle "abcd", the carry "xab" and the
// region "cdz", s = 0 fails at its first byte; s = 1 finds "ab" in the carry and "cd" in the
// region, and reports an end at from + 2. The carry is shorter than the needle, so rest is at
// least 1 and the match's last byte lies in this line.
void MatchScan::FindCarried(std::uint64_t serial, std::size_t from, std::string_view region,
                            const std::function<void(const FindMatch&)>& found) const {
    const std::size_t n = pattern_->needle.size();
    const std::size_t carried = carryBytes_.size();
    for (std::size_t s = 0; s < carried; ++s) {
        // The needle's first carried - s bytes lie in the carry, the rest
        // at the start of region; a match that needs more waits for a
        // later line.
        const std::size_t inCarry = carried - s;
        const std::size_t rest = n - inCarry;
        if (rest > region.size()) {
            // rest grows with s, so the later starts would not fit either.
            break;
        }
        const std::string_view head = pattern_->needle;
        const auto first = static_cast<std::uint8_t>(carryBytes_[s]);
        if ((pattern_->fold == nullptr ? first : pattern_->fold[first]) !=
            static_cast<std::uint8_t>(head[0])) {
            continue;  // the usual case, told at the first byte
        }
        if (pattern_->fold == nullptr) {
            if (std::memcmp(carryBytes_.data() + s, head.data(), inCarry) != 0) {
                continue;
            }
        } else {
            bool same = true;
            for (std::size_t i = 0; i < inCarry && same; ++i) {
                same = pattern_->fold[static_cast<std::uint8_t>(carryBytes_[s + i])] ==
                       static_cast<std::uint8_t>(head[i]);
            }
            if (!same) {
                continue;
            }
        }
        if (MatchesAt(region.data(), inCarry) && EndsUnit(region, rest)) {
            found(FindMatch{carryPos_[s], FindPos{serial, from + rest}});
        }
    }
}

// Compares the window's last byte first and moves on by that byte's shift. The folding is chosen
// at compile time, which keeps the test for it out of the loop.
template <bool kFold>
void MatchScan::FindInside(std::uint64_t serial, std::size_t from, std::string_view region,
                           const std::function<void(const FindMatch&)>& found) const {
    const std::string& needle = pattern_->needle;
    const std::size_t n = needle.size();
    if (region.size() < n) {
        return;
    }
    const char* const data = region.data();
    const std::size_t last = region.size() - n;
    const std::uint8_t* const fold = pattern_->fold;
    const auto lastByte = static_cast<std::uint8_t>(needle[n - 1]);
    for (std::size_t at = 0; at <= last;) {
        auto c = static_cast<std::uint8_t>(data[at + n - 1]);
        if constexpr (kFold) {
            c = fold[c];
        }
        if (c == lastByte && MatchesAt(data + at) && EndsUnit(region, at + n)) {
            found(FindMatch{FindPos{serial, from + at}, FindPos{serial, from + at + n}});
        }
        // This step is taken after a match too, and is at least 1, so overlapping matches are
        // found: "aa" in "aaa" matches at 0 and at 1.
        at += shift_[c];
    }
}

void MatchScan::Feed(std::uint64_t serial, std::string_view line,
                     const std::function<void(const FindMatch&)>& found) {
    const std::size_t from = pattern_->SearchFrom(line);
    const std::string_view region = line.substr(from);
    // A line with nothing to search leaves the carry as it was, so a match can reach across it to
    // the line after.
    if (region.empty()) {
        return;
    }
    // Breaking both before and after the search keeps matches from running into such a line or out
    // of it.
    const bool alone = pattern_->StandsAlone(line);
    if (alone) {
        Break();
    }
    // Matches that start in lines fed before come first: they start sooner.
    FindCarried(serial, from, region, found);
    if (pattern_->fold == nullptr) {
        FindInside<false>(serial, from, region, found);
    } else {
        FindInside<true>(serial, from, region, found);
    }
    if (alone) {
        Break();
    } else {
        Carry(serial, from, region);
    }
}

// The carry's positions are in stream order, so the bytes to forget are at its front. Both
// containers have to lose the same number to stay in step.
void MatchScan::DropBefore(std::uint64_t serial) {
    std::size_t gone = 0;
    while (gone < carryPos_.size() && carryPos_[gone].serial < serial) {
        ++gone;
    }
    carryBytes_.erase(0, gone);
    carryPos_.erase(carryPos_.begin(), carryPos_.begin() + static_cast<std::ptrdiff_t>(gone));
}

std::optional<std::uint64_t> MatchScan::PendingFrom() const {
    if (carryPos_.empty()) {
        return std::nullopt;
    }
    return carryPos_.front().serial;
}

// --- LineFinder ---

void LineFinder::SetPattern(std::optional<FindPattern> pattern) {
    pattern_ = std::move(pattern);
    counted_.clear();
    countedTotal_ = 0;
    resume_ = 0;
    // The saved scan points at the pattern held here and has a shift table built from the old
    // needle, so it cannot outlive the change.
    resumeScan_.reset();
    newest_.clear();
    newestTotal_ = 0;
}

// The end is read afresh at each hold, so lines added between slices are walked too. When visit
// returns false the walk ends at once, still under the lock.
std::uint64_t LineFinder::Walk(std::uint64_t from, MatchScan& scan, const Visit& visit) {
    std::uint64_t next = from;
    for (;;) {
        {
            auto lock = formatter_.LockLines();
            const LineBuffer& lines = formatter_.Lines();
            const std::uint64_t oldest = lines.FirstSerial();
            const std::uint64_t end = oldest + lines.size();
            // Lines dropped since the last hold take along what the scan
            // held of them; a match cannot span the gap.
            next = std::max(next, oldest);
            scan.DropBefore(oldest);
            std::size_t bytes = 0;
            for (std::size_t n = 0; next < end && n < sliceLines_ && bytes < kSliceBytes;
                 ++n, ++next) {
                const std::string& line = lines[static_cast<std::size_t>(next - oldest)];
                bytes += line.size();
                if (!visit(next, line, next + 1 == end, oldest)) {
                    return oldest;
                }
            }
            if (next >= end) {
                return oldest;
            }
        }
        // The lock's scope has closed here, so the worker can get at the lines before the next
        // slice.
        if (betweenSlices_) {
            betweenSlices_();
        }
    }
}

// Relies on counted_ being in serial order. It is, because matches have one length and are found
// in the order of their ends, and so of their starts too.
void LineFinder::DropCountsBefore(std::uint64_t oldest) {
    while (!counted_.empty() && counted_.front().serial < oldest) {
        countedTotal_ -= counted_.front().count;
        counted_.pop_front();
    }
}

std::size_t LineFinder::CountAll() {
    if (!pattern_) {
        return 0;
    }
    if (!resumeScan_) {
        resumeScan_.emplace(*pattern_);
    }
    // The walk works on a copy, so that the saved scan can stay at the state before the newest
    // line.
    MatchScan scan = *resumeScan_;
    newest_.clear();
    newestTotal_ = 0;
    const auto commit = [this](const FindMatch& match) {
        if (counted_.empty() || counted_.back().serial != match.begin.serial) {
            counted_.push_back(LineCount{match.begin.serial, 0});
        }
        ++counted_.back().count;
        ++countedTotal_;
    };
    const auto note = [this](const FindMatch& match) {
        if (newest_.empty() || newest_.back().serial != match.begin.serial) {
            newest_.push_back(LineCount{match.begin.serial, 0});
        }
        ++newest_.back().count;
        ++newestTotal_;
    };
    bool sawNewest = false;
    const std::uint64_t oldest =
        Walk(resume_, scan,
             [&](std::uint64_t serial, std::string_view line, bool newest, std::uint64_t) {
                 if (newest) {
                     // It may still grow: read again next time, from here.
                     sawNewest = true;
                     // Has to be saved before the newest line is fed. Otherwise that line's bytes
                     // would already be in the carry when it is read again.
                     resumeScan_ = scan;
                     resume_ = serial;
                     scan.Feed(serial, line, note);
                 } else {
                     scan.Feed(serial, line, commit);
                     resume_ = serial + 1;
                 }
                 return true;
             });
    DropCountsBefore(oldest);
    // No line was read, so the scan is kept as the walk left it, without the bytes of dropped
    // lines.
    if (!sawNewest) {
        resumeScan_ = scan;
    }
    if (resume_ < oldest) {
        // Every line read before is gone (the lines were cleared).
        resume_ = oldest;
        resumeScan_.emplace(*pattern_);
        newest_.clear();
        newestTotal_ = 0;
    }
    return countedTotal_ + newestTotal_;
}

std::size_t LineFinder::CountBefore(FindPos at) {
    std::size_t before = 0;
    for (const LineCount& line : counted_) {
        if (line.serial >= at.serial) {
            break;
        }
        before += line.count;
    }
    // A match completed in the newest line may start in an earlier one, so this list can hold
    // serials before at's line as well.
    for (const LineCount& line : newest_) {
        if (line.serial < at.serial) {
            before += line.count;
        }
    }
    // Only totals per line are stored, so the matches in at's own line are found again. InLines
    // also returns those that start earlier and reach into the line; the loops above have counted
    // them, hence the test on the serial.
    for (const FindMatch& match : InLines(at.serial, at.serial + 1)) {
        if (match.begin.serial == at.serial && match.begin < at) {
            ++before;
        }
    }
    return before;
}

// Starts at the beginning of after's line, since a later match may start in the same line. If the
// only match is the one at after, wrapping round returns it again.
std::optional<FindMatch> LineFinder::Next(std::optional<FindPos> after) {
    if (!pattern_) {
        return std::nullopt;
    }
    std::optional<FindMatch> found;
    MatchScan scan(*pattern_);
    Walk(after ? after->serial : 0, scan,
         [&](std::uint64_t serial, std::string_view line, bool, std::uint64_t) {
             scan.Feed(serial, line, [&](const FindMatch& match) {
                 // One Feed may report several matches even though the walk is about to stop; the
                 // first is the nearest.
                 if (!found && (!after || match.begin > *after)) {
                     found = match;
                 }
             });
             return !found;
         });
    if (!found && after) {
        // Called without a place, so it cannot wrap a second time.
        return Next(std::nullopt);
    }
    return found;
}

std::optional<FindMatch> LineFinder::Previous(std::optional<FindPos> before) {
    if (!pattern_) {
        return std::nullopt;
    }
    std::uint64_t oldest = 0;
    std::uint64_t end = 0;
    {
        auto lock = formatter_.LockLines();
        oldest = formatter_.Lines().FirstSerial();
        end = oldest + formatter_.Lines().size();
    }
    // Back from before, a stretch of lines at a time, each read forwards
    // (and on past its end while a match could still start in it).
    const std::uint64_t stretch = std::max<std::uint64_t>(4 * sliceLines_, 1);
    // One past before's line, because an earlier match may start in that line too.
    std::uint64_t high = before ? std::min(before->serial + 1, end) : end;
    while (high > oldest) {
        // With the default slices a stretch is 16384 lines: from high 20001 and oldest 0 the first
        // pass starts at 3617, and the second covers 0 up to 3617. Comparing the difference first
        // keeps the unsigned subtraction from wrapping.
        const std::uint64_t low = high - oldest > stretch ? high - stretch : oldest;
        std::optional<FindMatch> best;
        MatchScan scan(*pattern_);
        // Taking over the new oldest serial ends the loop early when the lines still to be read
        // have been dropped.
        oldest =
            Walk(low, scan, [&](std::uint64_t serial, std::string_view line, bool, std::uint64_t) {
                if (serial >= high) {
                    const auto pending = scan.PendingFrom();
                    if (!pending || *pending >= high) {
                        return false;
                    }
                }
                scan.Feed(serial, line, [&](const FindMatch& match) {
                    if (match.begin.serial < high && (!before || match.begin < *before)) {
                        // Later matches overwrite earlier ones, so the last one before the place
                        // is left.
                        best = match;
                    }
                });
                return true;
            });
        if (best) {
            return best;
        }
        high = low;
    }
    if (before) {
        return Previous(std::nullopt);
    }
    return std::nullopt;
}

std::vector<FindMatch> LineFinder::InLines(std::uint64_t first, std::uint64_t end) {
    std::vector<FindMatch> matches;
    if (!pattern_ || first >= end) {
        return matches;
    }
    // Matches that reach into line first may start a few lines before it.
    std::uint64_t from = first;
    {
        auto lock = formatter_.LockLines();
        const LineBuffer& lines = formatter_.Lines();
        const std::uint64_t oldest = lines.FirstSerial();
        const std::uint64_t newest = oldest + lines.size();
        if (first >= newest) {
            return matches;
        }
        std::size_t reach = 0;
        const std::size_t need = pattern_->needle.size() - 1;
        // Goes back until the lines passed hold the needle's length less one in searchable bytes,
        // the furthest a match can reach back. For a needle of 5 bytes and lines of 3, that is two
        // lines.
        while (from > oldest && reach < need) {
            --from;
            const std::string& line = lines[static_cast<std::size_t>(from - oldest)];
            reach += line.size() - pattern_->SearchFrom(line);
        }
    }
    MatchScan scan(*pattern_);
    Walk(from, scan, [&](std::uint64_t serial, std::string_view line, bool, std::uint64_t) {
        // Past the range, reading goes on only while a match begun inside it could still be
        // completed.
        if (serial >= end) {
            const auto pending = scan.PendingFrom();
            if (!pending || *pending >= end) {
                return false;
            }
        }
        scan.Feed(serial, line, [&](const FindMatch& match) {
            // The lines read before first are there to fill the carry; matches that end in them
            // are left out here.
            if (match.end.serial >= first && match.begin.serial < end) {
                matches.push_back(match);
            }
        });
        return true;
    });
    return matches;
}

}  // namespace zarnel
