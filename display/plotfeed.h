#pragma once

#include <span>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/bytetap.h"
#include "core/monitorsettings.h"
#include "display/linepipeline.h"
#include "display/plotfields.h"

namespace zarnel {

// Where the plot takes its values from.
enum class PlotSource : std::int32_t {
    Automatic = 0,  // text fields in TEXT, units in the other formats
    TextFields = 1,
    Units = 2,
};

// One value on its way to the plot: its series (an index into the names
// handed out so far), when its line (text) or block (units) came, the value.
struct PlotSample {
    std::uint32_t series;
    std::int64_t timeUs;
    double value;
};

// What the plot takes from the feed at once.
struct PlotIntake {
    // Names of the series that appeared since the last take, in index order
    // after those handed out before.
    std::vector<std::string> newSeries;
    std::vector<PlotSample> samples;
    std::uint64_t skippedLines = 0;  // text lines without a number
    std::uint64_t dropped = 0;       // samples the plot did not take in time
    std::uint64_t longLines = 0;     // text lines read only up to kMaxLineChars
    std::uint64_t pastSeries = 0;    // values of series past kMaxSeries, not plotted

    void Clear() {
        newSeries.clear();
        samples.clear();
        skippedLines = 0;
        dropped = 0;
        longLines = 0;
        pastSeries = 0;
    }
};

// The plot's member of the bus of blocks. On the port worker's thread it
// turns received blocks into samples: text lines, cut by the view's line
// pipeline (its TEXT lines, whatever the view shows), split into numeric
// fields (ParsePlotFields), or units of the display format, the unit at
// column i of a line feeding series i. The samples gather under one short
// hold of intakeLock_ per block; the window thread takes them all at once
// (Take), so the worker never waits on the plot's drawing. Sent blocks are
// not plotted.
class PlotFeed final : public ByteTap {
  public:
    // More waiting samples than this and new ones are counted as dropped:
    // a window that stopped taking them must not take the memory with it.
    static constexpr std::size_t kDefaultIntakeBound = std::size_t{4} << 20;
    // A text line is read up to this many characters; the fields of a
    // longer one are taken up to the last separator before the bound, so a
    // number is never read cut, and the line is counted (longLines).
    static constexpr std::size_t kMaxLineChars = 16384;
    // At most this many series: values of further names or columns are
    // counted (pastSeries), not plotted, so that a log whose every line
    // makes a name of its own cannot grow the plot without end.
    static constexpr std::size_t kMaxSeries = 32;

    // settings must outlive the feed; it is read once a block.
    explicit PlotFeed(const MonitorSettings& settings,
                      std::size_t intakeBound = kDefaultIntakeBound);

    // Any thread; apply from the next block on.
    void SetFraming(const LineFraming& framing);
    void SetSource(PlotSource source);
    [[nodiscard]] PlotSource Source() const;

    void Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                std::int64_t timeUs) override;
    void PortReopened(std::int64_t openedUs) override;

    // Window thread: swaps what gathered into into (cleared first).
    void Take(PlotIntake& into);
    // Window thread: the series are forgotten, names and numbering alike;
    // what gathered goes, and so do the samples of a block being read
    // meanwhile (made by the old numbering). The next names start again
    // from the first series.
    void ForgetSeries();
    // Window thread, before the feed joins the bus of blocks: the next
    // block starts afresh, without what an earlier stay left half read.
    // midStream: bytes were flowing, so the line the next block begins in
    // may have begun unseen; it is not read (its fields would be taken for
    // other series).
    void Restart(bool midStream);
    // Every sample made so far, taken or not (dropped ones too).
    [[nodiscard]] std::uint64_t SamplesMade() const {
        return samplesMade_.load(std::memory_order_relaxed);
    }

  private:
    // The plot's side of the line pipeline: a text line's numbers when it
    // ends, or each unit's value at its column.
    class PlotLines final : public LineOutput {
      public:
        explicit PlotLines(PlotFeed& feed) : feed_(feed) {}
        bool text = true;
        std::string& StartLine(std::int64_t timeUs) override;
        std::string& OpenLine() override { return line_; }
        void EndLine(LineEnd why) override;
        void UnitTaken(std::span<const std::uint8_t> bytes, std::uint32_t value,
                       std::int64_t timeUs) override;
        std::int32_t formatIndex = 0;

      private:
        PlotFeed& feed_;
        std::string line_;
        std::int64_t lineTimeUs_ = 0;
        std::int32_t column_ = 0;
    };

    void Add(const std::string& series, std::int64_t timeUs, double value);
    void Break();
    // Hands the block's samples to the intake under one hold.
    void Publish();

    const MonitorSettings& settings_;
    const std::size_t intakeBound_;
    std::atomic<std::int32_t> source_{0};
    std::atomic<std::int32_t> silenceMs_{0};
    std::atomic<std::int32_t> breakByte_{-1};

    // Worker thread only.
    LinePipeline pipeline_;
    PlotLines lines_{*this};
    bool textMode_ = true;  // what the last block was read as
    std::vector<PlotField> fields_;
    std::unordered_map<std::string, std::uint32_t> seriesIndex_;
    std::vector<PlotSample> blockSamples_;
    std::vector<std::string> blockNames_;
    std::uint64_t blockSkipped_ = 0;
    bool skipLine_ = false;  // the open line began before the feed joined
    std::uint64_t blockLong_ = 0;
    std::uint64_t blockPast_ = 0;

    std::mutex intakeLock_;  // guards intake_ and forget_: one swap or one block's append
    PlotIntake intake_;
    // ForgetSeries asked; the worker forgets at its next block or Publish.
    // Set and cleared with intakeLock_ held; read without it as a hint.
    std::atomic<bool> forget_{false};
    // 0, or what Restart asked (1 afresh, 2 and skip the first line).
    std::atomic<std::int32_t> restart_{0};
    std::atomic<std::uint64_t> samplesMade_{0};
};

}  // namespace zarnel
