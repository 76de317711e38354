#pragma once

#include <string>
#include <string_view>

#include "core/fileresult.h"
#include "display/plotstore.h"

namespace zarnel {

// The plotted samples as CSV: a header "time,<series names>", then one row
// per time, the time in seconds since the epoch with microseconds, each
// series' value at that time in its column (empty where it has none). A
// series with several samples at one time (units of one block) gives as
// many rows with that time. Values are written in the shortest form that
// reads back the same; names with a comma, quote or line end are quoted.
// Appends to out through flush, called with the text whenever it passes
// 64 KiB and once at the end, so a large export needs no second copy.
// Returns false as soon as flush does.
template <typename Flush>
bool WritePlotCsv(const PlotStore& store, Flush&& flush);

// Writes bytes to path, replacing a regular file that is there; nothing
// that is not a regular file is opened (the name is looked at first, and
// the open neither follows a link nor waits on a FIFO or device).
[[nodiscard]] FileResult WriteExportFile(const std::string& path, std::string_view bytes);
// The same with the CSV of store as the contents, written a piece at a time.
[[nodiscard]] FileResult ExportPlotCsv(const std::string& path, const PlotStore& store);

// One row's text helpers, for WritePlotCsv.
void AppendCsvTime(std::int64_t timeUs, std::string& out);
void AppendCsvValue(double value, std::string& out);
void AppendCsvName(std::string_view name, std::string& out);

template <typename Flush>
bool WritePlotCsv(const PlotStore& store, Flush&& flush) {
    constexpr std::size_t kPiece = 64 * 1024;
    const std::size_t count = store.SeriesCount();
    std::string text = "time";
    for (std::size_t s = 0; s < count; ++s) {
        text.push_back(',');
        AppendCsvName(store.Name(s), text);
    }
    text.push_back('\n');
    std::vector<std::size_t> next(count, 0);
    while (true) {
        // The earliest time any series has next; a row takes one sample of
        // each series at that time.
        bool any = false;
        std::int64_t time = 0;
        for (std::size_t s = 0; s < count; ++s) {
            const PlotSeries& series = store.Series(s);
            if (next[s] < series.Size() && (!any || series.TimeAt(next[s]) < time)) {
                time = series.TimeAt(next[s]);
                any = true;
            }
        }
        if (!any) {
            break;
        }
        AppendCsvTime(time, text);
        for (std::size_t s = 0; s < count; ++s) {
            text.push_back(',');
            const PlotSeries& series = store.Series(s);
            if (next[s] < series.Size() && series.TimeAt(next[s]) == time) {
                AppendCsvValue(series.ValueAt(next[s]++), text);
            }
        }
        text.push_back('\n');
        if (text.size() >= kPiece) {
            if (!flush(std::string_view(text))) {
                return false;
            }
            text.clear();
        }
    }
    return flush(std::string_view(text));
}

}  // namespace zarnel
