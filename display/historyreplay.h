#pragma once

#include "core/monitorsettings.h"
#include "core/receivehistory.h"
#include "display/unitformatter.h"

namespace zarnel {

// Renders the received blocks of snapshot into fresh, a formatter that has
// not been fed yet, with settings (the ones fresh was made with) and the
// framing fresh was given: its lines become exactly those that feeding it
// every received block (NoteBlockTime, then each byte) would leave. Only
// the tail that makes the kept lines is formatted: where lines end only by
// their column count the tail is worked out from the byte count, otherwise
// one quick pass over the bytes finds where the kept lines start. Sent
// blocks are skipped.
void RenderHistory(const HistorySnapshot& snapshot, const MonitorSettings& settings,
                   UnitFormatter& fresh);

// The same for the history as it is now, copying only the newest blocks
// that make the kept lines where their ends follow from the byte count
// alone (Show Again of 64 MiB in HEX then copies and formats a few
// kilobytes), and everything otherwise.
void RenderHistory(const ReceiveHistory& history, const MonitorSettings& settings,
                   UnitFormatter& fresh);

// Feeds every received block of snapshot into formatter as the worker
// would have fed it (NoteBlockTime, then each byte).
void FeedReceived(const HistorySnapshot& snapshot, UnitFormatter& formatter);

// How many of the newest received bytes the kept lines need, or 0 when
// that depends on the bytes or their times (then all are needed).
[[nodiscard]] std::uint64_t ReceivedBytesNeeded(const MonitorSettings& settings,
                                                const LineFraming& framing);

}  // namespace zarnel
