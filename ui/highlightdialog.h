#pragma once

#include <QColor>
#include <QDialog>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/highlightrule.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zarnel {

// One rule's fields: the pattern, whether it is a regular expression,
// match case, the two colours (each a colour button or "Unchanged"),
// whole line and enabled. An expression QRegularExpression refuses shows
// its error under the pattern; OK keeps such a rule, which stays off.
class CHighlightRuleDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit CHighlightRuleDialog(const HighlightRule& rule, QWidget* parent = nullptr);

    [[nodiscard]] HighlightRule Rule() const;
    // The error shown for the pattern now; empty when it can be used.
    [[nodiscard]] QString ErrorText() const;

  private:
    struct ColorRow {
        QPushButton* button = nullptr;
        QCheckBox* unchanged = nullptr;
        QColor color;
    };
    void AddColorRow(QFormLayout* form, const char* label, const char* name,
                     const std::optional<std::uint32_t>& value, ColorRow& row);
    void ShowColor(ColorRow& row);
    void Recheck();

    QLineEdit* pattern_ = nullptr;
    QCheckBox* regex_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    ColorRow foreground_;
    ColorRow background_;
    QCheckBox* wholeLine_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLabel* error_ = nullptr;
};

// Edit > Highlight Rules...: the rules in order (each with its enabled box
// and pattern), Add, Edit, Remove, Up and Down. Rules() is what OK gives.
class CHighlightRulesDialog final : public QDialog {
    Q_OBJECT

  public:
    // stopped: the rules that stopped at their limit on a line, marked so.
    CHighlightRulesDialog(std::vector<HighlightRule> rules, std::vector<std::size_t> stopped,
                          QWidget* parent = nullptr);

    [[nodiscard]] const std::vector<HighlightRule>& Rules() const { return rules_; }
    // Each button's own work, also for the tests.
    void AddRule(const HighlightRule& rule);
    void ReplaceRule(int row, const HighlightRule& rule);
    void RemoveRule(int row);
    void MoveRule(int row, int by);

  private:
    void Fill(int current);
    void EditRow(int row, bool adding);

    std::vector<HighlightRule> rules_;
    std::vector<std::size_t> stopped_;
    QListWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    bool filling_ = false;
};

}  // namespace zarnel
