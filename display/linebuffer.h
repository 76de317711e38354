#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarnel {

// The display lines, oldest first, in a ring of strings. A line dropped at
// the head keeps its storage for a later line, so once the ring and its
// lines have grown to their working size, starting and dropping lines
// allocates nothing.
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

    // Appends an empty line and returns it.
    std::string& PushBack();
    // Drops the oldest line. The buffer must not be empty.
    void PopFront();
    // Drops the oldest lines until fewer than rows (at least 1) are kept,
    // so that the line started next makes rows.
    void MakeRoom(std::size_t rows);
    // Moves every line of other to the end, oldest first; other is left empty.
    void TakeAll(LineBuffer& other);
    // Drops every line and gives their storage back, keeping only a small
    // ring of empty lines: a flood can leave many megabytes behind.
    void Clear();

    // The heap bytes the ring and its lines hold now.
    [[nodiscard]] std::size_t StorageBytes() const;

    // The ring's size that Clear keeps.
    static constexpr std::size_t kReservedSlots = 8;

  private:
    void Grow();

    std::vector<std::string> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    std::uint64_t firstSerial_ = 0;
};

}  // namespace zarnel
