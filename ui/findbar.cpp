/*
 * Turns the typed pattern and the app's display settings into a search over the view's lines, and
 * shows where the current match stands among all of them. Rebuild starts the search afresh, Step
 * moves from the current match, and Refresh recounts after new lines. They share current_, total_
 * and before_, from which StateText makes the label. The view is lent a pointer to finder_ for
 * marking, so Close and the destructor take it back.
 */
#include "ui/findbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "core/zarnelapp.h"
#include "display/zarnelview.h"

namespace zarnel {

namespace {

// While data streams the count is brought up to the lines this often at
// most: often enough to read as live, rarely enough to cost little on a
// full view.
constexpr int kRefreshMs = 250;
// The longest pattern Find takes, and how much the field holds.
constexpr int kMaxPatternChars = 4096;
constexpr int kFieldChars = 1 << 20;

// The pattern as the view's encoding writes it; false when a character
// has no Latin-1 byte.
bool ToBytes(const QString& text, TextEncoding encoding, std::string& bytes) {
    // In UTF-8 a character may take several bytes, in Latin-1 one with the value of its code:
    // U+00E9 becomes C3 A9 or E9. U+20AC is above 0xFF and so is refused in Latin-1; bytes then
    // holds what came before it.
    if (encoding == TextEncoding::Utf8) {
        bytes = text.toStdString();
        return true;
    }
    bytes.clear();
    for (const QChar c : text) {
        if (c.unicode() > 0xFF) {
            return false;
        }
        bytes += static_cast<char>(c.unicode());
    }
    return true;
}

}  // namespace

CFindBar::CFindBar(CZarnelApp& app, CZarnelView& view, QWidget* parent)
    : QWidget(parent), app_(app), view_(&view), finder_(view.formatter()) {
    setObjectName("findBar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(new QLabel("Find:", this));
    pattern_ = new QLineEdit(this);
    pattern_->setObjectName("findPattern");
    pattern_->setClearButtonEnabled(true);
    // Far above the longest pattern taken, so that a pasted one is refused
    // whole rather than cut where the field ends (a hex pattern cut after
    // a lone digit would be another byte).
    pattern_->setMaxLength(kFieldChars);
    row->addWidget(pattern_, 1);
    kind_ = new QComboBox(this);
    kind_->setObjectName("findKind");
    kind_->addItems({"Text", "Hex"});
    kind_->setToolTip("Text as shown, or bytes typed in hex (0D 0A)");
    row->addWidget(kind_);
    matchCase_ = new QCheckBox("Match case", this);
    matchCase_->setObjectName("findMatchCase");
    row->addWidget(matchCase_);
    const auto button = [this, row](const char* name, const char* text, const char* tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(tip);
        row->addWidget(b);
        return b;
    };
    QToolButton* previous = button("findPrevious", "\u25B2", "Previous match (Shift+F3)");
    QToolButton* next = button("findNext", "\u25BC", "Next match (F3)");
    state_ = new QLabel(this);
    state_->setObjectName("findState");
    state_->setMinimumWidth(state_->fontMetrics().horizontalAdvance("0000000 of 0000000"));
    row->addWidget(state_);
    QToolButton* close = button("findClose", "\u2715", "Close (Esc)");

    refresh_.setSingleShot(true);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &CFindBar::Refresh);
    // A running timer is left alone. Restarting it at each change would put the count off for as
    // long as data keeps coming; this way changes at 0, 100 and 200 ms give one Refresh at 250 ms.
    connect(view_, &CZarnelView::contentChanged, this, [this] {
        if (isVisible() && finder_.pattern() && !refresh_.isActive()) {
            refresh_.start();
        }
    });
    connect(pattern_, &QLineEdit::textChanged, this, &CFindBar::Rebuild);
    // Index 0 is "Text", the first item added above; Rebuild reads the index the same way, so the
    // order of the items matters.
    connect(kind_, &QComboBox::currentIndexChanged, this, [this](int index) {
        matchCase_->setEnabled(index == 0);
        Rebuild();
    });
    connect(matchCase_, &QCheckBox::toggled, this, &CFindBar::Rebuild);
    connect(next, &QToolButton::clicked, this, &CFindBar::FindNext);
    connect(previous, &QToolButton::clicked, this, &CFindBar::FindPrevious);
    connect(close, &QToolButton::clicked, this, &CFindBar::Close);
    // An explicitly hidden child stays hidden when its window is shown, until Open calls show().
    hide();
}

CFindBar::~CFindBar() {
    // view_ is a QPointer, null once the view is destroyed. A view that is still there must let go
    // of finder_ before the members are destroyed.
    if (view_ != nullptr) {
        view_->SetFindMatches(nullptr, std::nullopt);
    }
}

void CFindBar::Open() {
    // Read before show() changes it. Refresh does nothing while the bar is hidden, so lines and
    // settings may have moved on and the search is rebuilt; a bar already open keeps its current
    // match.
    const bool wasHidden = isHidden();
    show();
    pattern_->setFocus();
    pattern_->selectAll();
    if (wasHidden) {
        Rebuild();
    }
}

void CFindBar::Close() {
    hide();
    refresh_.stop();
    view_->SetFindMatches(nullptr, std::nullopt);
    view_->FollowAgain();
    view_->setFocus();
}

void CFindBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            Close();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Step((event->modifiers() & Qt::ShiftModifier) == 0);
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// Every way out of the checks below runs on to the end. After an error made.pattern keeps its
// default, and that is what finder_ gets, so the old pattern's matches do not linger.
void CFindBar::Rebuild() {
    FindRequest request;
    request.kind = kind_->currentIndex() == 0 ? FindKind::Text : FindKind::Hex;
    request.matchCase = matchCase_->isChecked();
    const FindLayout layout{app_.settings.formatIndex, app_.settings.unitLengthIndex,
                            app_.settings.reverseBytes != 0, app_.extra.textEncoding,
                            app_.extra.floatShortest};
    error_.clear();
    PatternResult made;
    if (pattern_->text().size() > kMaxPatternChars) {
        made.error = "The pattern is longer than 4,096 characters";
    } else if (!ToBytes(pattern_->text(), layout.encoding, request.text)) {
        made.error = "The pattern has characters that Latin-1 does not have";
    } else {
        made = MakePattern(request, layout);
    }
    request_ = request;
    layout_ = layout;
    error_ = QString::fromStdString(made.error);
    finder_.SetPattern(made.pattern);
    current_.reset();
    // The zero stamp differs from that of any buffer holding lines, whose count is at least 1, so
    // the next Refresh counts instead of returning early.
    counted_ = Stamp{};
    total_ = finder_.CountAll();
    // As the user types, the first match is shown at once.
    current_ = finder_.Next(std::nullopt);
    if (current_) {
        view_->ShowMatch(*current_);
    }
    before_ = 0;
    view_->SetFindMatches(finder_.pattern() ? &finder_ : nullptr, current_);
    ShowState();
}

void CFindBar::Refresh() {
    if (!isVisible() || view_ == nullptr) {
        return;
    }
    const FindLayout layout{app_.settings.formatIndex, app_.settings.unitLengthIndex,
                            app_.settings.reverseBytes != 0, app_.extra.textEncoding,
                            app_.extra.floatShortest};
    if (!(layout == layout_) && request_.kind == FindKind::Hex) {
        Rebuild();  // the units look different now
        return;
    }
    // Any of the three values can show a change. From {100, 500, 12}, a longer last line gives
    // {100, 500, 15}, an added line {100, 501, ...}, and a line added as the oldest is dropped
    // {101, 500, ...}. The lock covers just this reading.
    Stamp now;
    {
        auto lock = view_->formatter().LockLines();
        const LineBuffer& lines = view_->formatter().Lines();
        now = Stamp{lines.FirstSerial(), lines.size(),
                    lines.empty() ? 0 : lines[lines.size() - 1].size()};
    }
    if (now == counted_) {
        return;
    }
    // The stamp is older than the count that follows. Should lines arrive in between, the next
    // stamp differs and they are counted again rather than missed.
    counted_ = now;
    const std::size_t total = finder_.CountAll();
    if (current_ && current_->begin.serial < now.first) {
        current_.reset();  // its line is gone
    }
    // Dropped lines can take earlier matches with them, so the place is counted anew: "4 of 10"
    // becomes "3 of 9" when one match before the current one goes.
    const std::size_t before = current_ ? finder_.CountBefore(current_->begin) : 0;
    if (total != total_ || before != before_) {
        total_ = total;
        before_ = before;
        // Matches may have come or gone in lines drawn before.
        view_->SetFindMatches(&finder_, current_);
        ShowState();
    }
}

void CFindBar::FindNext() {
    Step(true);
}

void CFindBar::FindPrevious() {
    Step(false);
}

void CFindBar::Step(bool forward) {
    // Opening a hidden bar runs Rebuild, so the step uses the controls and settings as they are
    // now.
    if (isHidden()) {
        Open();
    }
    if (!finder_.pattern()) {
        return;
    }
    // There may be a pattern but no current match, as after Refresh let go of one whose line was
    // dropped; the finder then gets no starting position.
    const std::optional<FindPos> from =
        current_ ? std::optional<FindPos>(current_->begin) : std::nullopt;
    current_ = forward ? finder_.Next(from) : finder_.Previous(from);
    total_ = finder_.CountAll();
    if (current_) {
        before_ = finder_.CountBefore(current_->begin);
        view_->ShowMatch(*current_);
    }
    view_->SetFindMatches(&finder_, current_);
    ShowState();
}

void CFindBar::ShowState() {
    state_->setText(StateText());
}

// The error comes first because finder_ has no pattern then, and the next test would leave the
// label blank. before_ counts from zero: 6 matches before the current one out of 42 read "7 of
// 42".
QString CFindBar::StateText() const {
    if (!error_.isEmpty()) {
        return error_;
    }
    if (!finder_.pattern()) {
        return {};
    }
    if (total_ == 0) {
        return "No matches";
    }
    if (!current_) {
        return total_ == 1 ? QString("1 match") : QString("%1 matches").arg(total_);
    }
    return QString("%1 of %2").arg(before_ + 1).arg(total_);
}

}  // namespace zarnel
