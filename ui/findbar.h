#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "display/linefinder.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace zarnel {

class CZarnelApp;
class CZarnelView;

// The find bar under the monitor view: a pattern (text, or hex bytes),
// Match case, next and previous, and "n of m" over the kept lines. The
// view marks the matches it paints. While data streams, the count follows
// the lines at most a few times a second, and only after the view was
// given new lines; an idle window wakes nothing.
class CFindBar final : public QWidget {
    Q_OBJECT

  public:
    // app and view must outlive the bar.
    CFindBar(CZarnelApp& app, CZarnelView& view, QWidget* parent = nullptr);
    ~CFindBar() override;

    // Shows the bar with the keyboard in the pattern, all of it selected.
    void Open();
    // Hides the bar; the view marks nothing and follows new data again.
    void Close();
    // The next and the previous match, wrapping round; open the bar first
    // if it is hidden.
    void FindNext();
    void FindPrevious();

    [[nodiscard]] QString StateText() const;
    [[nodiscard]] const std::optional<FindMatch>& current() const { return current_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The pattern from the controls and the display settings of the moment.
    void Rebuild();
    // Brings the count up to the lines, if they changed.
    void Refresh();
    void Step(bool forward);
    void ShowState();

    CZarnelApp& app_;
    // The view goes first when the window closes (it was made first).
    QPointer<CZarnelView> view_;
    LineFinder finder_;
    QLineEdit* pattern_ = nullptr;
    QComboBox* kind_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QLabel* state_ = nullptr;
    QTimer refresh_;  // single shot: spaces the count out while data streams
    FindRequest request_;
    FindLayout layout_;
    QString error_;
    std::optional<FindMatch> current_;
    std::size_t total_ = 0;
    std::size_t before_ = 0;  // matches before the current one
    // The lines as last counted: the oldest's serial, the count and the
    // newest one's length.
    struct Stamp {
        std::uint64_t first = 0;
        std::size_t count = 0;
        std::size_t newest = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp counted_;
};

}  // namespace zarnel
