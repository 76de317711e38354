#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarnel {

// The lines sent from the send line, for Up and Down to bring back: the
// newest kMaxLines, oldest first, a line sent twice in a row kept once.
// Walking it keeps what was being typed, so going down past the newest
// line gives that back. Plain text, no widget.
class SendHistory {
  public:
    static constexpr std::size_t kMaxLines = 100;

    // Replaces the lines (as kept in the settings file), dropping empty
    // ones and repeats in a row, and keeping the newest kMaxLines.
    void Assign(const std::vector<std::string>& lines);
    // Remembers a line that was sent and stops any walk. An empty line is
    // not worth bringing back; the newest line sent again is kept once.
    void Add(std::string_view line);
    [[nodiscard]] const std::vector<std::string>& Lines() const { return lines_; }

    // One line further back, or nothing at the oldest (the input stays as
    // it is). typed is what the input holds now, kept on the first step.
    [[nodiscard]] std::optional<std::string> Older(std::string_view typed);
    // One line nearer; past the newest, what was typed before the walk.
    // Nothing when no walk is under way.
    [[nodiscard]] std::optional<std::string> Newer();
    // Forgets the walk: the next Older starts from the newest line again.
    void EndWalk();

  private:
    std::vector<std::string> lines_;
    std::size_t cursor_ = 0;  // lines_.size() when not walking
    bool walking_ = false;
    std::string typed_;
};

}  // namespace zarnel
