/*
 * Edits highlight rules in two dialogs, one for a single rule and one for the ordered list. The
 * list dialog works on its own rules_: EditRow opens the rule dialog, and on OK its Rule() goes to
 * AddRule or ReplaceRule. These, like RemoveRule and MoveRule, change rules_ and then call Fill,
 * which draws the list again from it. A row's number is its rule's index in rules_, and stopped_
 * holds such indices too, so whatever renumbers the rules must also deal with stopped_.
 */
#include "ui/highlightdialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "display/highlighter.h"

namespace zarnel {

namespace {

// The colour is packed as 0xRRGGBB: 0xC08040 gives red 192, green 128 and blue 64.
QColor ColorOf(std::uint32_t rgb) {
    return QColor(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

// rgb() carries the alpha in its top byte; the mask drops it, so 0xFFC08040 becomes 0xC08040, the
// form ColorOf reads.
std::uint32_t RgbOf(const QColor& color) {
    return static_cast<std::uint32_t>(color.rgb()) & 0xFFFFFF;
}

}  // namespace

// --- One rule ---

CHighlightRuleDialog::CHighlightRuleDialog(const HighlightRule& rule, QWidget* parent)
    : QDialog(parent) {
    setObjectName("highlightRuleDialog");
    setWindowTitle("Highlight Rule");
    auto* form = new QFormLayout;
    pattern_ = new QLineEdit(QString::fromStdString(rule.pattern), this);
    pattern_->setObjectName("highlightPattern");
    form->addRow("&Pattern:", pattern_);
    error_ = new QLabel(this);
    error_->setObjectName("highlightError");
    error_->setWordWrap(true);
    error_->setStyleSheet("color: #c00000");
    // Its room stays when the error goes, so the rows below do not move
    // under the pointer as the pattern is typed.
    QSizePolicy keepRoom = error_->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    error_->setSizePolicy(keepRoom);
    form->addRow(QString(), error_);
    regex_ = new QCheckBox("&Regular expression", this);
    regex_->setObjectName("highlightRegex");
    regex_->setChecked(rule.regex);
    form->addRow(QString(), regex_);
    matchCase_ = new QCheckBox("Match &case", this);
    matchCase_->setObjectName("highlightMatchCase");
    matchCase_->setChecked(rule.matchCase);
    form->addRow(QString(), matchCase_);
    // The rows passed here are members because AddColorRow's connections keep references to them
    // after it returns.
    AddColorRow(form, "&Foreground:", "highlightForeground", rule.foreground, foreground_);
    AddColorRow(form, "&Background:", "highlightBackground", rule.background, background_);
    wholeLine_ = new QCheckBox("Colour the &whole line", this);
    wholeLine_->setObjectName("highlightWholeLine");
    wholeLine_->setChecked(rule.wholeLine);
    form->addRow(QString(), wholeLine_);
    enabled_ = new QCheckBox("&Enabled", this);
    enabled_->setObjectName("highlightEnabled");
    enabled_->setChecked(rule.enabled);
    form->addRow(QString(), enabled_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK is not held back by an error in the pattern. The list then shows such a rule as off, with
    // the reason.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(buttons);
    // Recheck reads all the controls through Rule(), so it is connected and first called once they
    // all exist and hold the rule's values.
    connect(pattern_, &QLineEdit::textChanged, this, &CHighlightRuleDialog::Recheck);
    connect(regex_, &QCheckBox::toggled, this, &CHighlightRuleDialog::Recheck);
    connect(matchCase_, &QCheckBox::toggled, this, &CHighlightRuleDialog::Recheck);
    Recheck();
}

void CHighlightRuleDialog::AddColorRow(QFormLayout* form, const char* label, const char* name,
                                       const std::optional<std::uint32_t>& value, ColorRow& row) {
    // Without a colour the box is ticked, and black is just where the chooser starts; Rule()
    // leaves the colour out while the box stays ticked.
    row.color = value ? ColorOf(*value) : QColor(Qt::black);
    row.button = new QPushButton(this);
    row.button->setObjectName(QString(name) + "Button");
    row.unchanged = new QCheckBox("Unchanged", this);
    row.unchanged->setObjectName(QString(name) + "Unchanged");
    row.unchanged->setChecked(!value);
    auto* line = new QHBoxLayout;
    line->addWidget(row.button);
    line->addWidget(row.unchanged);
    line->addStretch(1);
    // A label with a buddy, so its letter works and shows no "&".
    auto* named = new QLabel(label, this);
    named->setBuddy(row.button);
    form->addRow(named, line);
    ShowColor(row);
    connect(row.unchanged, &QCheckBox::toggled, this, [this, &row] { ShowColor(row); });
    connect(row.button, &QPushButton::clicked, this, [this, &row] {
        // Opened, not run: the window goes on painting meanwhile.
        auto* chooser = new QColorDialog(row.color, this);
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        // colorSelected comes when the chooser is accepted, so cancelling leaves the row as it
        // was.
        connect(chooser, &QColorDialog::colorSelected, this, [this, &row](const QColor& color) {
            // The colour is set first because clearing a ticked box runs ShowColor through
            // toggled. If the box was already clear, toggled is not sent, and the call below is
            // what repaints the button.
            row.color = color;
            row.unchanged->setChecked(false);
            ShowColor(row);
        });
        chooser->open();
    });
}

// The button is its own swatch, with its text in white or black to stay readable: #c00000 has
// lightness 96 and gets white, #ffc0c0 has 223 and gets black. Ticking "Unchanged" does not touch
// row.color, so clearing it brings the earlier colour back.
void CHighlightRuleDialog::ShowColor(ColorRow& row) {
    const bool unchanged = row.unchanged->isChecked();
    row.button->setText(unchanged ? QStringLiteral("Choose...") : row.color.name());
    row.button->setStyleSheet(
        unchanged ? QString()
                  : QStringLiteral("background-color: %1; color: %2")
                        .arg(row.color.name(),
                             row.color.lightness() < 128 ? QStringLiteral("white")
                                                         : QStringLiteral("black")));
}

// Check returns an empty text for a rule it has nothing against, and the label is then hidden.
void CHighlightRuleDialog::Recheck() {
    const QString error = Highlighter::Check(Rule());
    error_->setText(error);
    error_->setVisible(!error.isEmpty());
}

QString CHighlightRuleDialog::ErrorText() const {
    return error_->text();
}

// Builds the rule from the controls as they stand, so it serves both Recheck while typing and the
// list dialog after OK. An unset foreground or background means that colour is left unchanged.
HighlightRule CHighlightRuleDialog::Rule() const {
    HighlightRule rule;
    rule.pattern = pattern_->text().toStdString();
    rule.regex = regex_->isChecked();
    rule.matchCase = matchCase_->isChecked();
    if (!foreground_.unchanged->isChecked()) {
        rule.foreground = RgbOf(foreground_.color);
    }
    if (!background_.unchanged->isChecked()) {
        rule.background = RgbOf(background_.color);
    }
    rule.wholeLine = wholeLine_->isChecked();
    rule.enabled = enabled_->isChecked();
    return rule;
}

// --- The list ---

CHighlightRulesDialog::CHighlightRulesDialog(std::vector<HighlightRule> rules,
                                             std::vector<std::size_t> stopped, QWidget* parent)
    : QDialog(parent), rules_(std::move(rules)), stopped_(std::move(stopped)) {
    setObjectName("highlightRulesDialog");
    setWindowTitle("Highlight Rules");
    // The surplus is cut from the end, so the indices in stopped_ still name the same rules.
    if (rules_.size() > kMaxHighlightRules) {
        rules_.resize(kMaxHighlightRules);
    }
    list_ = new QListWidget(this);
    list_->setObjectName("highlightRuleList");
    list_->setMinimumWidth(420);
    auto* buttons = new QVBoxLayout;
    const auto button = [&](const char* text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        buttons->addWidget(b);
        return b;
    };
    add_ = button("&Add...", "highlightAdd");
    QPushButton* edit = button("&Edit...", "highlightEdit");
    QPushButton* remove = button("&Remove", "highlightRemove");
    QPushButton* up = button("&Up", "highlightUp");
    QPushButton* down = button("&Down", "highlightDown");
    // What acts on the chosen rule waits for one.
    const auto followChoice = [this, edit, remove, up, down](int row) {
        const bool chosen = row >= 0;
        edit->setEnabled(chosen);
        remove->setEnabled(chosen);
        up->setEnabled(row > 0);
        down->setEnabled(chosen && row + 1 < list_->count());
    };
    connect(list_, &QListWidget::currentRowChanged, this, followChoice);
    buttons->addStretch(1);
    auto* note = new QLabel(QStringLiteral("The first enabled rule that matches a piece of text "
                                           "colours it. At most %1 rules.")
                                .arg(kMaxHighlightRules),
                            this);
    note->setWordWrap(true);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(list_, 1);
    row->addLayout(buttons);
    auto* column = new QVBoxLayout(this);
    column->addLayout(row);
    column->addWidget(note);
    column->addWidget(box);

    connect(add_, &QPushButton::clicked, this, [this] { EditRow(-1, true); });
    connect(edit, &QPushButton::clicked, this, [this] { EditRow(list_->currentRow(), false); });
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this] { EditRow(list_->currentRow(), false); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveRule(list_->currentRow()); });
    connect(up, &QPushButton::clicked, this, [this] { MoveRule(list_->currentRow(), -1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveRule(list_->currentRow(), 1); });
    // Ticking a row writes straight to its rule. Fill sets off this signal too, already at
    // setFlags, when the new item still counts as unticked; without filling_ that would turn the
    // rule off before Fill reads its enabled value.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = list_->row(item);
        if (!filling_ && row >= 0 && static_cast<std::size_t>(row) < rules_.size()) {
            rules_[static_cast<std::size_t>(row)].enabled = item->checkState() == Qt::Checked;
        }
    });
    Fill(rules_.empty() ? -1 : 0);
    // With no rules the current row stays -1 and currentRowChanged is not sent, so the buttons are
    // greyed by this call.
    followChoice(list_->currentRow());
}

// current is the row to choose afterwards, and may lie past the end.
void CHighlightRulesDialog::Fill(int current) {
    filling_ = true;
    list_->clear();
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const HighlightRule& rule = rules_[i];
        QString text = QString::fromStdString(rule.pattern);
        const QString error = Highlighter::Check(rule);
        // A rule that Check refuses shows that reason even if it is also in stopped_.
        if (!error.isEmpty()) {
            text += QStringLiteral("    (off: %1)").arg(error);
        } else if (std::find(stopped_.begin(), stopped_.end(), i) != stopped_.end()) {
            text += QStringLiteral("    (stopped at its limit on a line)");
        }
        auto* item = new QListWidgetItem(text, list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(rule.enabled ? Qt::Checked : Qt::Unchecked);
        if (rule.foreground) {
            item->setForeground(ColorOf(*rule.foreground));
        }
        if (rule.background) {
            item->setBackground(ColorOf(*rule.background));
        }
    }
    // Chosen after all rows are in, since followChoice compares the row with the count. Removing
    // row 2 of three asks for row 2 again and gets min(2, 1) = 1; an empty list gives -1, no row.
    list_->setCurrentRow(std::min(current, list_->count() - 1));
    add_->setEnabled(rules_.size() < kMaxHighlightRules);
    filling_ = false;
}

void CHighlightRulesDialog::EditRow(int row, bool adding) {
    if (!adding && (row < 0 || static_cast<std::size_t>(row) >= rules_.size())) {
        return;
    }
    if (adding && rules_.size() >= kMaxHighlightRules) {
        return;
    }
    auto* dialog = new CHighlightRuleDialog(
        adding ? HighlightRule{} : rules_[static_cast<std::size_t>(row)], this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The row captured here still fits when the signal comes, as open() makes the dialog modal to
    // this window and the list cannot be changed meanwhile. WA_DeleteOnClose deletes through the
    // event loop, so Rule() can still be read in this handler.
    connect(dialog, &QDialog::accepted, this, [this, dialog, row, adding] {
        if (adding) {
            AddRule(dialog->Rule());
        } else {
            ReplaceRule(row, dialog->Rule());
        }
    });
    dialog->open();
}

// A new rule goes last, so the rules before it get the first chance to match. The existing indices
// do not shift, and stopped_ stays valid.
void CHighlightRulesDialog::AddRule(const HighlightRule& rule) {
    if (rules_.size() >= kMaxHighlightRules) {
        return;
    }
    rules_.push_back(rule);
    Fill(static_cast<int>(rules_.size()) - 1);
}

void CHighlightRulesDialog::ReplaceRule(int row, const HighlightRule& rule) {
    if (row < 0 || static_cast<std::size_t>(row) >= rules_.size()) {
        return;
    }
    rules_[static_cast<std::size_t>(row)] = rule;
    // Its stop was found with what it was.
    stopped_.erase(std::remove(stopped_.begin(), stopped_.end(), static_cast<std::size_t>(row)),
                   stopped_.end());
    Fill(row);
}

void CHighlightRulesDialog::RemoveRule(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= rules_.size()) {
        return;
    }
    rules_.erase(rules_.begin() + row);
    stopped_.clear();  // numbered as the rules were
    // The same row now holds the rule that followed the removed one, or Fill falls back to the new
    // last row.
    Fill(row);
}

// Both ends are checked while still signed, because -1 cast to std::size_t would be a huge index.
// With no row chosen, row is -1 and a move down gives to = 0, so testing to alone would not do.
void CHighlightRulesDialog::MoveRule(int row, int by) {
    const int to = row + by;
    if (row < 0 || to < 0 || static_cast<std::size_t>(row) >= rules_.size() ||
        static_cast<std::size_t>(to) >= rules_.size()) {
        return;
    }
    std::swap(rules_[static_cast<std::size_t>(row)], rules_[static_cast<std::size_t>(to)]);
    // The swapped rules have traded indices, so the old marks would name the wrong ones.
    stopped_.clear();
    // The choice goes along with the rule, so pressing Up again moves the same one further.
    Fill(to);
}

}  // namespace zarnel
