#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <functional>
#include <optional>

#include "core/messagebox.h"
#include "core/zarnelapp.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace zarnel {

// The "Screen Settings" dialog: rows and columns, display format, unit
// length and byte order, edited in the live settings record; Font and
// Color change the record at once, whatever happens to the dialog after.
class CSettingsDialog final : public QDialog {
    Q_OBJECT

  public:
    struct FontChoice {
        QFont font;
        QColor color;
    };
    // The choosers, replaceable for tests; nothing means cancelled.
    using FontChooser = std::function<std::optional<FontChoice>(const FontChoice&, QWidget*)>;
    using ColorChooser = std::function<std::optional<QColor>(QWidget*)>;

    // app and messageBox must outlive the dialog.
    CSettingsDialog(CZarnelApp& app, MessageBox& messageBox, QWidget* parent = nullptr);

    // Loads the controls (false) or saves them, in order, into the record
    // (true); saving stops at a box without an integer and answers false.
    bool DoDataExchange(bool save);
    void OnFont();
    void OnColor();

    void SetFontChooser(FontChooser chooser) { chooseFont_ = std::move(chooser); }
    void SetColorChooser(ColorChooser chooser) { chooseColor_ = std::move(chooser); }

    void accept() override;  // OK: saved, or kept open on a refused entry

  private:
    bool SaveInteger(QLineEdit* box, SettingInt& field);
    void RepaintView();
    // The length list as the chosen format has it.
    void ShowFormatsLength();

    CZarnelApp& app_;
    MessageBox& messageBox_;
    FontChooser chooseFont_;
    ColorChooser chooseColor_;

    QPushButton* ok_;
    QPushButton* cancel_;
    QComboBox* format_;
    QLineEdit* columns_;
    QLineEdit* rows_;
    QPushButton* font_;
    QPushButton* color_;
    QCheckBox* reverse_;
    QComboBox* length_;
    int chosenLength_ = 0;  // the list's index while a format left it free
};

}  // namespace zarnel
