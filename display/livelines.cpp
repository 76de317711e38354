/*
 * Builds the formatter and its hand-off, and passes repaint requests to the attached view, loading
 * the pointer once so that check and call use the same one.
 */
#include "display/livelines.h"

namespace zarnel {

LiveLines::LiveLines(CZarnelApp& app)
    : formatter_(app.settings, app.bytesRead, app.bytesWritten, *this),
      handOff_(formatter_, *this, app.blocks, app.echoSentData) {}

void LiveLines::RequestRepaint() {
    if (RepaintSink* view = view_.load(std::memory_order_acquire)) {
        view->RequestRepaint();
    }
}

void LiveLines::RequestRepaint(const Rect& rect) {
    if (RepaintSink* view = view_.load(std::memory_order_acquire)) {
        view->RequestRepaint(rect);
    }
}

}  // namespace zarnel
