#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

namespace zarnel {

// The status bar's part for a long job of the Record menu (Open Capture,
// Show Again): what it does, a progress bar and a Cancel button; hidden
// while no job runs.
class HistoryJobBar final : public QWidget {
    Q_OBJECT

  public:
    explicit HistoryJobBar(QWidget* parent = nullptr);

    // Shows the bar for a job that does what, at 0.
    void Begin(const QString& what);
    // progress in thousandths.
    void SetProgress(std::uint32_t progress);
    // Hides the bar.
    void End();

  signals:
    void cancelRequested();

  private:
    QLabel* label_;
    QProgressBar* progress_;
    QPushButton* cancel_;
};

}  // namespace zarnel
