#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

namespace zarnel::bench {

// Shows window and returns once the platform has shown it (at most 5 s):
// a widget paints nothing before, so a benchmark that timed its frames
// sooner would time nothing. Whether it was shown.
inline bool ShowAndWaitUntilExposed(QWidget& window) {
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!(window.windowHandle() != nullptr && window.windowHandle()->isExposed())) {
        if (waited.elapsed() >= 5000) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

}  // namespace zarnel::bench
