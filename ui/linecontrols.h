#pragma once

#include <QObject>
#include <atomic>

#include "core/linestate.h"
#include "ui/qtmessagebox.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QWidget;

namespace zarnel {

class CZarnelApp;
class WorkerControl;

// The line beyond the bytes, on the window's side: the "&Line" menu (DTR
// and RTS by hand, Send Break, Pulse DTR, Pulse RTS) and the status-bar
// panes of the input lines (CTS, DSR, DCD, RI) and of the line errors.
//
// A port that carries the bytes only (raw TCP) greys the whole menu, and
// the panes say why they show nothing.
//
// The port worker owns the port: the menu writes the settings and asks the
// worker (LineState) to carry them out. The panes show what the worker
// publishes; it tells this object when something changed, and the panes
// are updated once per such change, on the window's thread. A request the
// device refuses is told in a message box ("Line control FAILED !" and the
// system's text), and a refused DTR or RTS tick goes back, with its
// stored mode and the caption, to the level the line really has.
class LineControls final : public QObject, public LineStateSink {
    Q_OBJECT

  public:
    // app and worker must outlive the object; the sink is registered at
    // once and removed on destruction. window (may be null) owns the
    // object and its messages.
    LineControls(CZarnelApp& app, WorkerControl& worker, QWidget* window = nullptr);
    ~LineControls() override;

    // Adds the "&Line" menu at the end of bar (the caller places it).
    QMenu* AddMenu(QMenuBar* bar);
    // Adds the panes at the end of bar's permanent panes.
    void AddPanes(QStatusBar* bar);

    // Brings the menu items up to the stored DTR and RTS modes.
    void UpdateMenu();
    // Brings the panes up to what the worker published.
    void UpdatePanes();
    // Clear: the error counts start again from nothing.
    void ResetErrors();

    // Any thread (the worker): posts one pane update, merged with any
    // update still pending.
    void LineStateChanged() override;
    // Tells the refusals the worker reported and puts refused ticks back.
    void ReportRefusals();

    // Where refusals are told (default: a box owned by the window).
    void SetMessageBox(MessageBox* messages) { messages_ = messages; }

    [[nodiscard]] QAction* dtrAction() const { return dtr_; }
    [[nodiscard]] QAction* rtsAction() const { return rts_; }
    [[nodiscard]] QAction* breakAction() const { return break_; }
    [[nodiscard]] QAction* pulseDtrAction() const { return pulseDtr_; }
    [[nodiscard]] QAction* pulseRtsAction() const { return pulseRts_; }
    // The panes: CTS, DSR, DCD, RI, then the error pane.
    [[nodiscard]] QLabel* linePane(int index) const { return linePanes_[index]; }
    [[nodiscard]] QLabel* errorPane() const { return errorPane_; }
    // How many times the panes were updated (tests: only changes count).
    [[nodiscard]] int paneUpdates() const { return paneUpdates_; }

  signals:
    // A tick (or a refusal that put one back) changed the stored DTR or
    // RTS mode: the port description and the caption follow it.
    void portSettingsChanged();

  private:
    void Ask(std::uint32_t requests);
    void OnDtrToggled(bool on);
    void OnRtsToggled(bool on);
    // Brings the manual DTR and RTS modes refused requests touched to the
    // levels the line has; true when a stored mode changed.
    bool PutBackRefused(const LineState::Refusal& refusal);

    CZarnelApp& app_;
    WorkerControl& worker_;
    QAction* dtr_ = nullptr;
    QAction* rts_ = nullptr;
    QAction* break_ = nullptr;
    QAction* pulseDtr_ = nullptr;
    QAction* pulseRts_ = nullptr;
    QLabel* linePanes_[4] = {};
    QLabel* errorPane_ = nullptr;
    // Set while an update is posted and not yet run (worker sets, window clears).
    std::atomic<bool> updatePending_{false};
    int paneUpdates_ = 0;
    bool updatingMenu_ = false;
    // What the menu was last brought up to: a port without a line.
    bool menuWithoutLine_ = false;
    // Set while a refusal's message is shown (its box runs an event loop).
    bool reporting_ = false;
    QtMessageBox ownMessages_;
    MessageBox* messages_;
};

}  // namespace zarnel
