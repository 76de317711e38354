#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "core/jobcontrol.h"
#include "core/monitorsettings.h"
#include "core/receivehistory.h"
#include "display/unitformatter.h"

namespace zarnel {

// Renders the history as it is now into fresh, a formatter that has not
// been fed yet, with settings (the ones fresh was made with) and the
// framing fresh was given: its lines become exactly those that feeding it
// every received block (NoteBlockTime, then each byte) would leave. It is
// read in slices of sliceBytes (HistoryRendering) without a copy of the
// whole, and only the tail that makes the kept lines is formatted. Sent
// blocks are skipped.
void RenderHistory(const ReceiveHistory& history, const MonitorSettings& settings,
                   UnitFormatter& fresh, std::size_t sliceBytes = ReceiveHistory::kCopySlice);

// The history rendered afresh in a formatter of its own, as RenderHistory
// does, but read in slices (HistoryWalk) so that it needs no copy of the
// history: its memory is one slice, the line starts of one screen and the
// formatter's lines. Where lines end only by their column count only the
// newest bytes are read; otherwise a first walk finds where the kept lines
// start and a second one renders from there. A walk that the worker
// overtakes (it gave up the records ahead of it) takes up at the history's
// new start, as a copy taken then would. Private to one thread at a time:
// it is made and rendered on a job's thread and installed on the window's
// (ReplayHandOff).
class HistoryRendering {
  public:
    HistoryRendering(const MonitorSettings& shown, const LineFraming& framing,
                     std::size_t sliceBytes = ReceiveHistory::kCopySlice);
    HistoryRendering(const HistoryRendering&) = delete;
    HistoryRendering& operator=(const HistoryRendering&) = delete;
    ~HistoryRendering();

    // Lines' times since the open count from openedUs (else from the first
    // line rendered). Before Render.
    void SetOpenedUs(std::int64_t openedUs) { openedUs_ = openedUs; }
    // Renders history as it is now into a fresh formatter; false when
    // control (if given) asked to stop, between two slices.
    bool Render(const ReceiveHistory& history, JobControl* control = nullptr);
    // Feeds the received blocks recorded since the rendering's end, so that
    // it ends where the history ends now; false when the history gave up
    // records after that end or was cleared or replaced (then only a new
    // rendering will do), or when control asked to stop.
    bool CatchUp(const ReceiveHistory& history, JobControl* control = nullptr);

    // Where in the history the rendering ends (a record boundary).
    [[nodiscard]] const HistoryPlace& End() const { return end_; }
    [[nodiscard]] UnitFormatter& formatter() { return *formatter_; }

  private:
    struct Parts;
    // One try; false when a walk was overtaken beyond repair.
    enum class Try { Done, Stopped, Again };
    Try RenderOnce(const ReceiveHistory& history, JobControl* control);

    const std::size_t sliceBytes_;
    std::unique_ptr<Parts> parts_;  // the settings, framing and counters
    std::unique_ptr<UnitFormatter> formatter_;
    HistoryPlace end_;
    std::optional<std::int64_t> openedUs_;
};

}  // namespace zarnel
