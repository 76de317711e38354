/*
 * Lets the user edit the screen settings directly in the application's live settings record.
 * DoDataExchange moves values both ways: the constructor loads the controls with it, and accept
 * saves through it and closes only if both number boxes hold an integer. Font and colour bypass
 * that path, as their handlers write to the record at once and ask the view to repaint. The format
 * and length lists are tied together by ShowFormatsLength, which greys the length when the format
 * dictates it.
 */
#include "ui/settingsdialog.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/formats.h"
#include "core/intparse.h"
#include "core/monitorview.h"
#include "display/logfontqt.h"
#include "ui/controlname.h"
#include "ui/dialogtexts.h"
#include "ui/fontcolordialog.h"

namespace zarnel {

// The order of work matters: controls first, then the values, and only then the signals of the two
// lists, so that loading does not set off their handlers.
CSettingsDialog::CSettingsDialog(CZarnelApp& app, MessageBox& messageBox, QWidget* parent)
    : QDialog(parent), app_(app), messageBox_(messageBox) {
    setWindowTitle("Screen Settings");
    setObjectName("screenSettings");

    ok_ = new QPushButton("OK", this);
    NameControl(ok_, "ok", 1);
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    NameControl(cancel_, "cancel", 2);
    format_ = new QComboBox(this);
    NameControl(format_, "formatList", 1010);
    // The position in this list is what the record stores as formatIndex and what FindFormat is
    // asked with, so the order must not change.
    format_->addItems({"TEXT", "HEX", "BINARY", "DEC", "FLOAT"});
    columns_ = new QLineEdit(this);
    NameControl(columns_, "columns", 1008);
    rows_ = new QLineEdit(this);
    NameControl(rows_, "rows", 1009);
    font_ = new QPushButton("Font", this);
    NameControl(font_, "fontButton", 1014);
    // Push buttons in a dialog are auto-default in Qt, so Enter would press this one when it has
    // the focus. Switched off, Enter goes to the default button, OK.
    font_->setAutoDefault(false);
    color_ = new QPushButton("Color", this);
    NameControl(color_, "colorButton", 1015);
    color_->setAutoDefault(false);
    reverse_ = new QCheckBox("Reverse bytes", this);
    NameControl(reverse_, "reverseBytes", 1024);
    length_ = new QComboBox(this);
    NameControl(length_, "lengthList", 1025);
    // The record stores the position, not the number of bytes: 4 bytes is index 3.
    length_->addItems({"1", "2", "3", "4"});

    auto* screen = new QGroupBox("Screen", this);
    auto* screenLayout = new QGridLayout(screen);
    screenLayout->addWidget(new QLabel("Rows", screen), 0, 0);
    screenLayout->addWidget(rows_, 0, 1);
    screenLayout->addWidget(font_, 0, 2);
    screenLayout->addWidget(new QLabel("Columns", screen), 1, 0);
    screenLayout->addWidget(columns_, 1, 1);
    screenLayout->addWidget(color_, 1, 2);

    auto* unit = new QGroupBox("Unit format", this);
    auto* unitLayout = new QGridLayout(unit);
    unitLayout->addWidget(new QLabel("Length", unit), 0, 0);
    unitLayout->addWidget(length_, 0, 1);
    unitLayout->addWidget(new QLabel("bytes", unit), 0, 2);
    unitLayout->addWidget(new QLabel("Format", unit), 1, 0);
    unitLayout->addWidget(format_, 1, 1, 1, 2);
    unitLayout->addWidget(reverse_, 2, 0, 1, 3);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(screen);
    layout->addWidget(unit);
    layout->addLayout(buttons);

    // The keyboard order of the template.
    QWidget* order[] = {ok_, cancel_, format_, columns_, rows_, font_, color_, reverse_, length_};
    // setTabOrder links two widgets at a time, so each pair continues the chain from the one
    // before; nine controls need eight calls.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }

    connect(ok_, &QPushButton::clicked, this, &CSettingsDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(font_, &QPushButton::clicked, this, &CSettingsDialog::OnFont);
    connect(color_, &QPushButton::clicked, this, &CSettingsDialog::OnColor);
    // The default choosers open real modal dialogs. SetFontChooser and SetColorChooser can replace
    // them after construction, as they are called only from OnFont and OnColor.
    chooseFont_ = [](const FontChoice& current, QWidget* owner) -> std::optional<FontChoice> {
        FontColorDialog dialog(current.font, current.color, owner);
        if (dialog.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return FontChoice{dialog.selectedFont(), dialog.selectedColor()};
    };
    chooseColor_ = [](QWidget* owner) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(QColor(), owner, "Color");
        // QColorDialog reports a cancel as an invalid colour, which becomes an empty optional
        // here.
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    };

    DoDataExchange(false);  // OnInitDialog: loaded, and loaded once more
    DoDataExchange(false);
    // A format with a length of its own (TEXT, FLOAT) shows it, greyed,
    // as soon as it is chosen; another format gets back the length the
    // list held before.
    chosenLength_ = length_->currentIndex();
    connect(format_, &QComboBox::currentIndexChanged, this, &CSettingsDialog::ShowFormatsLength);
    connect(length_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The list is disabled while a format dictates the length, so an index set by
        // ShowFormatsLength in that state is not taken for the user's choice.
        if (length_->isEnabled()) {
            chosenLength_ = index;
        }
    });
    // Called by hand once, because the format was loaded before its signal was connected.
    ShowFormatsLength();
    ok_->setFocus();
}

// On a refused entry the field keeps its old value, and the box gets the focus with its text
// selected, so that typing replaces it.
bool CSettingsDialog::SaveInteger(QLineEdit* box, SettingInt& field) {
    // Only the first 63 characters are looked at.
    const auto value = ParseLeadingInt(box->text().left(63).toStdString());
    if (!value) {
        messageBox_.Show(MessageBox::Icon::Warning, texts::kPleaseEnterInteger, texts::kAppTitle);
        box->setFocus();
        box->selectAll();
        return false;
    }
    field = *value;
    return true;
}

bool CSettingsDialog::DoDataExchange(bool save) {
    MonitorSettings& s = app_.settings;
    if (save) {
        // Field by field into the live record: a refused Rows entry leaves
        // the Columns value already stored.
        if (!SaveInteger(columns_, s.columns) || !SaveInteger(rows_, s.rows)) {
            return false;
        }
        // A list with nothing selected stores -1, which loading shows as an empty list again.
        s.formatIndex = format_->currentIndex();
        s.reverseBytes = reverse_->isChecked() ? 1 : 0;
        // Stores the length on show. For a format with a fixed length that is the format's own,
        // not the one remembered in chosenLength_.
        s.unitLengthIndex = length_->currentIndex();
        return true;
    }
    columns_->setText(QString::number(s.columns.get()));
    rows_->setText(QString::number(s.rows.get()));
    const std::int32_t format = s.formatIndex;
    // A stored position outside the list selects nothing. With five formats, 0 to 4 are shown and
    // 5 gives an empty box.
    format_->setCurrentIndex(format >= 0 && format < format_->count() ? format : -1);
    // Loading also repairs the record: 3 becomes 0 there. A 2 is accepted and shown as checked,
    // but saving turns it into 1.
    if (s.reverseBytes < 0 || s.reverseBytes > 2) {
        s.reverseBytes = 0;
    }
    reverse_->setChecked(s.reverseBytes != 0);
    const std::int32_t length = s.unitLengthIndex;
    length_->setCurrentIndex(length >= 0 && length < length_->count() ? length : -1);
    return true;
}

void CSettingsDialog::ShowFormatsLength() {
    const FormatInfo* format = FindFormat(format_->currentIndex());
    // An unknown format, for which FindFormat gives null, counts as one without a fixed length, so
    // the list stays usable.
    const bool fixed = format != nullptr && format->fixedUnitLengthIndex.has_value();
    // Must come before the index is set, since the handler of that signal looks at the enabled
    // state. With index 2 chosen, a fixed format shows its own length while chosenLength_ stays 2;
    // going back to a free format enables the list and selects 2 again.
    length_->setEnabled(!fixed);
    length_->setCurrentIndex(fixed ? *format->fixedUnitLengthIndex : chosenLength_);
}

// When saving is refused the base class is not called, so the dialog stays open at the box in
// question.
void CSettingsDialog::accept() {
    if (DoDataExchange(true)) {
        QDialog::accept();
    }
}

void CSettingsDialog::RepaintView() {
    // The pointer is read once into a local, so the test and the call use the same value. It may
    // be null, and then there is nothing to repaint.
    if (MonitorView* view = app_.view.load(std::memory_order_acquire)) {
        view->RequestRepaint();
    }
}

// One dialog gives both the font and the text colour, starting from those in the record. The view
// is asked to repaint even after a cancel.
void CSettingsDialog::OnFont() {
    const FontChoice current{FontFromLogFont(app_.settings.font),
                             ColorFromColorRef(app_.settings.textColor)};
    if (const auto chosen = chooseFont_(current, this)) {
        StoreFontInLogFont(chosen->font, app_.settings.font);
        app_.settings.textColor = ColorRefFromColor(chosen->color);
    }
    RepaintView();
}

// Sets the background; the text colour belongs to OnFont. After a cancel, neither the record nor
// the view is touched.
void CSettingsDialog::OnColor() {
    if (const auto chosen = chooseColor_(this)) {
        app_.settings.backColor = ColorRefFromColor(*chosen);
        RepaintView();
    }
}

}  // namespace zarnel
