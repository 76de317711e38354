#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

class QLabel;
class QStatusBar;

namespace zarnel {

class CZarnelApp;
class CZarnelView;

// The status bar's panes about the view, after the permanent ones there:
// "Paused" while the newest line is not kept in sight, with the count of
// lines that arrived meanwhile ("Paused: 1,234 new lines"), and the byte
// counters as "Read N / Write M". The counts are shown at most about four
// times a second, and only after the view had something new.
class ViewPanes final : public QObject {
    Q_OBJECT

  public:
    static constexpr int kCountersEveryMs = 250;

    // app and view must outlive the panes, which become bar's children.
    ViewPanes(CZarnelApp& app, CZarnelView& view, QStatusBar& bar);

    [[nodiscard]] QLabel* pausedPane() const { return paused_; }
    [[nodiscard]] QLabel* countersPane() const { return counters_; }
    [[nodiscard]] static QString CountersText(std::uint64_t read, std::uint64_t written);
    // The paused pane's text; thousands are separated by commas.
    [[nodiscard]] static QString PausedText(std::uint64_t newLines);

  private:
    void ShowFollowing(bool following);
    void ShowPaused();
    void SetPausedText(const QString& text);
    void CountersMayHaveChanged();
    void ShowCounters();

    CZarnelApp& app_;
    CZarnelView& view_;
    QLabel* paused_ = nullptr;
    QLabel* counters_ = nullptr;
    QTimer countersTimer_;
    QElapsedTimer sinceCounters_;  // since the counters pane was last set
};

}  // namespace zarnel
