#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <string>
#include <string_view>

#include "serial/portevents.h"

class QLabel;
class QStatusBar;

namespace zarnel {

class CZarnelApp;

// The status bar's pane that says in words what the port is doing: "COM1
// open", "COM1 connecting…", "COM1 lost: <why>; waiting for it", "COM1
// not found: waiting", "COM1 back" for a few seconds after a return, the
// notice of another program holding the port, or that the name now leads
// to another device. The view's status line says the same in its first
// row, which scrolls away; this stays in sight.
//
// The port worker tells it of each change (PortEvents) on its own thread;
// each call only posts the change to the window thread, never waiting.
class PortPane final : public QObject, public PortEvents {
    Q_OBJECT

  public:
    // How long "COM1 back" stays before "COM1 open".
    static constexpr int kBackMs = 3000;

    // app must outlive the pane.
    PortPane(CZarnelApp& app, QObject* parent);

    // Makes the pane's label, the first of bar's permanent panes.
    void AddTo(QStatusBar& bar);
    [[nodiscard]] QLabel* label() const { return label_; }
    // Shows the holder notice again (after a look for other holders).
    void Refresh();
    // Window thread: the user chose the port anew (Port Settings): what
    // opens next is a port opened, not one back, and its losses count
    // from none.
    void PortChosen();

    // Worker thread.
    void Connecting() override;
    void Opened() override;
    void OpenFailed(const OpenFailure& failure) override;
    void Lost(std::string_view status, std::string_view why) override;
    void Moved(std::string_view text) override;

  private:
    enum class State { kNone, kConnecting, kOpen, kBack, kLost, kWaiting, kMoved, kRefused };
    using Clock = std::chrono::steady_clock;

    // Window thread.
    void OnConnecting();
    void OnOpened();
    void OnOpenFailed(const std::string& status, const std::string& why, bool retrying,
                      bool remote);
    void OnLost(const std::string& status, const std::string& why);
    void OnMoved(const std::string& text);
    void Show(State state, const QString& text, const std::string& status = {});
    [[nodiscard]] QString Name() const;

    CZarnelApp& app_;
    QLabel* label_ = nullptr;
    State state_ = State::kNone;
    // Set by a loss, so the next open is a return.
    bool lostSinceOpen_ = false;
    // Losses of connections that each lasted less than PortLink::kSteadyMs.
    int quickLosses_ = 0;
    Clock::time_point openedAt_{};
    QTimer backTimer_;
};

}  // namespace zarnel
