/*
 * Produces the bytes the simulated device sends, in the form its mode asks for. Append fills the
 * caller's buffer with whole records, and AppendRecord picks a text line, frame, plot line or log
 * line for each; pattern mode goes around the records. The counters live on between calls, so the
 * stream carries on where the last call stopped, and one instance has to serve a whole run.
 */
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/ansilines.h"
#include "sim/options.h"
#include "sim/plotlines.h"
#include "sim/simresult.h"

namespace zarnel::sim {

// What the device says: text lines, binary frames, a byte pattern, lines
// of numbers or coloured log lines.
class Generator {
  public:
    Generator(Mode mode, Clock::time_point start) : mode_(mode), start_(start) {}

    // Whole records, so a line or frame is never cut by chunking; only the
    // byte limit may cut the last one. Each record's end offset goes to ends,
    // except in pattern mode, where every byte stands alone.
    void Append(std::vector<std::uint8_t>& out, std::vector<std::size_t>& ends,
                std::size_t atLeast) {
        if (mode_ == Mode::kPattern) {
            AppendPattern(out, atLeast);
            return;
        }
        // Counted from the present size, so bytes already in out don't count towards atLeast. The
        // last record may overshoot: asked for 10 bytes in binary mode, this adds one frame of 12.
        const std::size_t target = out.size() + atLeast;
        while (out.size() < target) {
            AppendRecord(out);
            ends.push_back(out.size());
        }
    }

  private:
    void AppendRecord(std::vector<std::uint8_t>& out) {
        const bool text =
            mode_ == Mode::kText || mode_ == Mode::kTextLf || (mode_ == Mode::kMixed && textNext_);
        // Flips in every mode but matters in mixed alone, which starts with a text line.
        textNext_ = !textNext_;
        if (mode_ == Mode::kCsv) {
            AppendCsvLine(plotLineCount_++, out);
        } else if (mode_ == Mode::kPairs) {
            AppendPairsLine(plotLineCount_++, out);
        } else if (mode_ == Mode::kAnsi) {
            AppendAnsiLine(lineCount_++, out);
        } else if (text) {
            AppendTextLine(out);
        } else {
            AppendFrame(out);
        }
    }

    void AppendTextLine(std::vector<std::uint8_t>& out) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
        std::array<char, 96> line{};
        const int n = std::snprintf(line.data(), line.size(),
                                    "Zarnel sim line %06" PRIu64 " t=%lld.%03llds\r\n",
                                    lineCount_++, static_cast<long long>(elapsed / 1000),
                                    static_cast<long long>(elapsed % 1000));
        // snprintf returns the length it wanted, or a negative number on failure; the clamp to
        // 0..95 keeps the insert inside the array.
        auto length = std::min(static_cast<std::size_t>(std::max(n, 0)), line.size() - 1);
        if (mode_ == Mode::kTextLf && length >= 2) {
            line[length - 2] = '\n';  // many devices end their lines so
            --length;
        }
        out.insert(out.end(), line.data(), line.data() + length);
    }

    void AppendFrame(std::vector<std::uint8_t>& out) {
        const std::uint64_t counter = frameCount_++;
        const auto sequence = static_cast<std::uint8_t>(counter & 0xFF);
        // The two marker bytes stay out of the sum. Counter 258 (0x0102) has sequence 02 and ends
        // in 01 02, so the checksum is 2 + 1 + 2 = 05.
        unsigned sum = sequence;
        out.push_back(0xAA);
        out.push_back(0x55);
        out.push_back(sequence);
        for (int shift = 56; shift >= 0; shift -= 8) {
            const auto byte = static_cast<std::uint8_t>((counter >> shift) & 0xFF);
            sum += byte;
            out.push_back(byte);
        }
        out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    }

    void AppendPattern(std::vector<std::uint8_t>& out, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // Wraps from FF to 00 by itself.
            out.push_back(patternNext_++);
        }
    }

    Mode mode_;
    Clock::time_point start_;
    std::uint64_t lineCount_ = 0;
    std::uint64_t frameCount_ = 0;
    std::uint64_t plotLineCount_ = 0;
    std::uint8_t patternNext_ = 0;
    bool textNext_ = true;
};

}  // namespace zarnel::sim
