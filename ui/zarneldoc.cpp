/*
 * Stores the document's title and signals listeners.
 */
#include "ui/zarneldoc.h"

namespace zarnel {

void CZarnelDoc::SetTitle(const QString& title) {
    title_ = title;
    // Emitted even when the title is unchanged.
    emit titleChanged(title_);
}

}  // namespace zarnel
