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

}  // namespace zarnel
