/*
 * Keeps a bounded list of sent lines and a cursor that walks it. The first step back saves the
 * typed text, and stepping forward past the newest line returns it. Changing the list ends the
 * walk, so the cursor never indexes shifted lines.
 */
#include "send/sendhistory.h"

namespace zarnel {

void SendHistory::Assign(const std::vector<std::string>& lines) {
    lines_.clear();
    EndWalk();
    for (const std::string& line : lines) {
        Add(line);
    }
}

void SendHistory::Add(std::string_view line) {
    EndWalk();
    if (line.empty() || (!lines_.empty() && lines_.back() == line)) {
        return;
    }
    if (lines_.size() == kMaxLines) {
        lines_.erase(lines_.begin());
    }
    lines_.emplace_back(line);
}

std::optional<std::string> SendHistory::Older(std::string_view typed) {
    if (!walking_) {
        if (lines_.empty()) {
            return std::nullopt;
        }
        walking_ = true;
        typed_.assign(typed);
        // One past the newest: with three lines the cursor starts at 3 and the first step returns
        // index 2.
        cursor_ = lines_.size();
    }
    if (cursor_ == 0) {
        return std::nullopt;
    }
    --cursor_;
    return lines_[cursor_];
}

std::optional<std::string> SendHistory::Newer() {
    if (!walking_) {
        return std::nullopt;
    }
    ++cursor_;
    // From index 2 of three lines the cursor reaches 3, which ends the walk.
    if (cursor_ >= lines_.size()) {
        walking_ = false;
        return std::move(typed_);
    }
    return lines_[cursor_];
}

void SendHistory::EndWalk() {
    walking_ = false;
    typed_.clear();
}

}  // namespace zarnel
