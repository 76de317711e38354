// The ANSI escape parser on random bytes, and TEXT lines read through it.
//
// The first input byte picks how the rest is spread out: as it is, with
// ESC and '[' or ']' sprinkled in (every fourth byte an ESC), or as one
// sequence that never ends (ESC ] or ESC [ and the rest repeated up to
// 64 KiB). Every byte must come out once, in order: shown as text, or
// inside a complete sequence no longer than its bound; what is held back
// stays within the bound.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/ansiparser.h"
#include "display/linepipeline.h"
#include "fuzz/fuzzcheck.h"

namespace zarnel {
namespace {

std::vector<std::uint8_t> Spread(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return {};
    }
    const std::uint8_t mode = data[0] % 3;
    std::vector<std::uint8_t> out;
    if (mode == 0) {
        out.assign(data + 1, data + size);
    } else if (mode == 1) {
        for (std::size_t i = 1; i < size; ++i) {
            if (i % 4 == 0) {
                out.push_back(AnsiParser::kEsc);
                out.push_back((data[i] & 1) != 0 ? '[' : ']');
            }
            out.push_back(data[i]);
        }
    } else {
        out = {AnsiParser::kEsc, (data[0] & 4) != 0 ? std::uint8_t{'['} : std::uint8_t{']'}};
        while (size > 1 && out.size() < 64 * 1024) {
            out.insert(out.end(), data + 1, data + size);
        }
    }
    return out;
}

// The lines a pipeline gives, with their runs checked as each line ends.
class CheckedLines final : public LineOutput {
  public:
    std::string& StartLine(std::int64_t /*timeUs*/) override {
        line_.clear();
        runs_.clear();
        return line_;
    }
    std::string& OpenLine() override { return line_; }
    void EndLine(LineEnd /*why*/) override {
        std::size_t at = 0;
        for (const StyleRun& run : runs_) {
            FUZZ_CHECK(run.begin >= at && run.begin < run.end && run.end <= line_.size());
            FUZZ_CHECK(!run.style.IsPlain());
            at = run.end;
        }
    }
    std::vector<StyleRun>* OpenRuns() override { return &runs_; }

  private:
    std::string line_;
    std::vector<StyleRun> runs_;
};

void CheckParser(const std::vector<std::uint8_t>& input) {
    AnsiParser parser;
    std::vector<std::uint8_t> rebuilt;
    for (const std::uint8_t byte : input) {
        for (;;) {
            const AnsiParser::Step step = parser.Take(byte);
            if (step == AnsiParser::Step::Release) {
                const auto released = parser.Released();
                FUZZ_CHECK(!released.empty() && released.front() == AnsiParser::kEsc);
                rebuilt.insert(rebuilt.end(), released.begin(), released.end());
                continue;
            }
            if (step == AnsiParser::Step::Show) {
                FUZZ_CHECK(!parser.InSequence());
                rebuilt.push_back(byte);
            } else if (step == AnsiParser::Step::Done) {
                const auto sequence = parser.Sequence();
                FUZZ_CHECK(sequence.size() >= 2 && sequence.front() == AnsiParser::kEsc);
                FUZZ_CHECK(sequence.size() <=
                           (sequence[1] == '[' ? AnsiParser::kMaxControl : AnsiParser::kMaxString));
                rebuilt.insert(rebuilt.end(), sequence.begin(), sequence.end());
            }
            break;
        }
        FUZZ_CHECK(parser.Sequence().size() <= AnsiParser::kMaxString);
    }
    if (parser.InSequence()) {
        const auto held = parser.Sequence();
        rebuilt.insert(rebuilt.end(), held.begin(), held.end());
    }
    FUZZ_CHECK(rebuilt == input);
}

void CheckLines(const std::vector<std::uint8_t>& input, std::uint8_t shape) {
    MonitorSettings settings;
    settings.formatIndex = 0;  // TEXT
    settings.columns = (shape & 8) != 0 ? 7 : 0;
    LineFraming framing;
    framing.ansiColours = true;
    framing.keepEscapes = (shape & 16) != 0;
    const LineRules rules = LineRules::Of(settings, framing);
    LinePipeline pipeline;
    CheckedLines out;
    // Blocks of a few sizes, so sequences are cut everywhere.
    std::size_t at = 0;
    std::size_t block = 1 + shape % 13;
    while (at < input.size()) {
        const std::size_t n = std::min(block, input.size() - at);
        static_cast<void>(pipeline.Feed(rules, input.data() + at, n, 0, out));
        at += n;
        block = block * 3 % 29 + 1;
    }
    static_cast<void>(pipeline.Break(out));
}

}  // namespace
}  // namespace zarnel

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> input = zarnel::Spread(data, size);
    zarnel::CheckParser(input);
    zarnel::CheckLines(input, size != 0 ? data[0] : 0);
    return 0;
}
