#include "ui/stardialog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "core/syserror.h"
#include "serial/portholders.h"
#include "serial/portmap.h"
#include "serial/porttables.h"
#include "serial/remoteaddress.h"
#include "serial/remoteport.h"
#include "ui/controlname.h"
#include "ui/devicechooser.h"
#include "ui/dialogtexts.h"
#include "ui/qtmessagebox.h"

namespace zarnel {

namespace {

// A list shows the item at the stored position, or none when the position
// is outside the list; saving gives the selected position, or -1.
void LoadList(QComboBox* list, std::int32_t value) {
    list->setCurrentIndex(value >= 0 && value < list->count() ? value : -1);
}

// Whether the process may open the device for reading and writing, asked
// of the file's permissions without opening it (opening a serial device
// can toggle its modem lines). Checked with the effective ids, as an open
// would be.
bool PermissionDenied(const std::string& device) {
    return ::faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

// A flag outside 0..2 is reset to 0 in the record before it is shown.
void LoadCheck(QCheckBox* box, SettingInt& flag) {
    if (flag < 0 || flag > 2) {
        flag = 0;
    }
    box->setChecked(flag != 0);
}

}  // namespace

// The line under the Port list. A path may be as long as the file system
// allows, so the line asks for the width of its text only up to a bound;
// past it the text is shortened in the middle, where a path says least,
// and shown whole in the tooltip.
class DeviceLineLabel final : public QLabel {
  public:
    explicit DeviceLineLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    void SetLine(const QString& line) {
        line_ = line;
        setToolTip(line);
        updateGeometry();
        Elide();
    }
    [[nodiscard]] const QString& line() const { return line_; }

    // From the whole line, not the shortened text shown, which follows the width.
    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        const int wanted = std::min(fontMetrics().horizontalAdvance(line_) + 1,
                                    fontMetrics().averageCharWidth() * kMostCharacters);
        return {wanted + margins.left() + margins.right() + 2 * margin(),
                QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        Elide();
    }

  private:
    // About a by-id name with its note: the most the line widens the dialog.
    static constexpr int kMostCharacters = 64;

    void Elide() {
        setText(fontMetrics().elidedText(line_, Qt::ElideMiddle, contentsRect().width()));
    }

    QString line_;
};

CStarDialog::CStarDialog(MonitorSettings& settings, MessageBox& messageBox, QWidget* parent)
    : QDialog(parent), settings_(settings), messageBox_(messageBox) {
    setWindowTitle("Port Settings");
    setObjectName("portSettings");

    ok_ = new QPushButton("OK", this);
    NameControl(ok_, "ok", 1);
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    NameControl(cancel_, "cancel", 2);
    QStringList ports;
    for (int i = 0; i < 8; ++i) {
        ports << QString::fromStdString(DeviceName(i));
    }
    port_ = AddList(1000, "portList", ports);
    // Shown by rate; each row carries the position the settings store.
    baud_ = AddList(1001, "baudList", {});
    for (const std::int32_t index : BaudListOrder()) {
        baud_->addItem(index == kOtherBaudIndex
                           ? QString(texts::kOtherRateItem)
                           : QString::number(BaudRates()[static_cast<std::size_t>(index)]),
                       index);
    }
    dataBits_ = AddList(1002, "dataBitsList", {"5", "6", "7", "8"});
    stopBits_ = AddList(1003, "stopBitsList", {"1", "1.5", "2"});
    parity_ = AddList(1004, "parityList", {"NOPARITY", "SPACE", "MARK", "EVEN", "ODD"});
    useDsr_ = AddCheck(1005, "useDsr", "Use DSR");
    useCts_ = AddCheck(1006, "useCts", "Use CTS");
    dsrSensitivity_ = AddCheck(1007, "dsrSensitivity", "DSR Sensitivity");
    dtr_ = AddList(1008, "dtrList", {"DISABLE", "ENABLE", "HANDSHAKE"});
    rts_ = AddList(1009, "rtsList", {"DISABLE", "ENABLE", "HANDSHAKE", "TOGGLE"});
    deviceLine_ = new DeviceLineLabel(this);
    deviceLine_->setObjectName("deviceLine");
    deviceLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    deviceButton_ = new QPushButton("Device...", this);
    deviceButton_->setObjectName("deviceButton");
    deviceButton_->setAutoDefault(false);

    auto* main = new QGroupBox("Main Settings", this);
    auto* mainLayout = new QGridLayout(main);
    const std::pair<const char*, QComboBox*> mainRows[] = {{"Port", port_},
                                                           {"Baud rate", baud_},
                                                           {"Parity", parity_},
                                                           {"Data bits", dataBits_},
                                                           {"Stop bits", stopBits_}};
    int row = 0;
    for (const auto& [label, list] : mainRows) {
        mainLayout->addWidget(new QLabel(label, main), row, 0);
        mainLayout->addWidget(list, row, 1);
        ++row;
        if (list == port_) {
            auto* deviceRow = new QHBoxLayout;
            deviceRow->addWidget(deviceLine_, 1);
            deviceRow->addWidget(deviceButton_);
            mainLayout->addLayout(deviceRow, row++, 0, 1, 2);
        }
    }
    auto* additional = new QGroupBox("Additional", this);
    auto* additionalLayout = new QGridLayout(additional);
    additionalLayout->addWidget(new QLabel("DTR", additional), 0, 0);
    additionalLayout->addWidget(dtr_, 0, 1);
    additionalLayout->addWidget(new QLabel("RTS", additional), 1, 0);
    additionalLayout->addWidget(rts_, 1, 1);
    additionalLayout->addWidget(useCts_, 2, 0, 1, 2);
    additionalLayout->addWidget(useDsr_, 3, 0, 1, 2);
    additionalLayout->addWidget(dsrSensitivity_, 4, 0, 1, 2);
    additionalLayout->setRowStretch(5, 1);

    auto* groups = new QHBoxLayout;
    groups->addWidget(main, 3);
    groups->addWidget(additional, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    // The keyboard order of the template.
    QWidget* order[] = {ok_,     cancel_, port_,   baud_,           dataBits_, stopBits_,
                        parity_, useDsr_, useCts_, dsrSensitivity_, dtr_,      rts_};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }

    connect(ok_, &QPushButton::clicked, this, &CStarDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(port_, &QComboBox::currentIndexChanged, this, &CStarDialog::UpdateDeviceLine);
    connect(dataBits_, &QComboBox::currentIndexChanged, this, &CStarDialog::UpdateDeviceLine);
    connect(stopBits_, &QComboBox::currentIndexChanged, this, &CStarDialog::UpdateDeviceLine);
    connect(baud_, &QComboBox::activated, this, &CStarDialog::OnBaudChosen);
    askRate_ = [](QWidget* owner, std::uint32_t now) -> std::optional<QString> {
        QInputDialog ask(owner);
        ask.setObjectName("otherRateDialog");
        ask.setWindowTitle(texts::kOtherRateTitle);
        ask.setLabelText(texts::kOtherRatePrompt);
        ask.setTextValue(now != 0 ? QString::number(now) : QString());
        // The prompt alone is narrower than the title with the window's
        // buttons, which the window manager would cut. The box takes its
        // least width from its contents, so the prompt carries it.
        if (auto* prompt = ask.findChild<QLabel*>()) {
            prompt->setMinimumWidth(CaptionFitWidth(texts::kOtherRateTitle));
        }
        if (ask.exec() != QDialog::Accepted) {
            return std::nullopt;
        }
        return ask.textValue();
    };
    connect(deviceButton_, &QPushButton::clicked, this, [this] {
        const QString path = chooseDevice_(this);
        if (!path.isEmpty()) {
            ApplyDevice(path);
        }
    });
    chooseDevice_ = [this](QWidget* owner) {
        DeviceChooser chooser(roots_, owner, CurrentDevicePath());
        return chooser.exec() == QDialog::Accepted ? chooser.chosenPath() : QString();
    };

    DoDataExchange(false);  // OnInitDialog: loaded, and loaded once more
    DoDataExchange(false);
    lastBaudIndex_ = baud_->currentIndex();
    UpdateDeviceLine();
    ok_->setFocus();
}

QComboBox* CStarDialog::AddList(int id, const char* name, const QStringList& items) {
    auto* list = new QComboBox(this);
    NameControl(list, name, id);
    list->addItems(items);
    list->setMaxVisibleItems(15);
    return list;
}

QCheckBox* CStarDialog::AddCheck(int id, const char* name, const char* text) {
    auto* box = new QCheckBox(text, this);
    NameControl(box, name, id);
    return box;
}

void CStarDialog::DoDataExchange(bool save) {
    if (save) {
        settings_.portIndex = port_->currentIndex();
        settings_.baudIndex = baud_->currentIndex() < 0 ? -1 : baud_->currentData().toInt();
        settings_.dataBitsIndex = dataBits_->currentIndex();
        settings_.stopBitsIndex = stopBits_->currentIndex();
        settings_.parityIndex = parity_->currentIndex();
        settings_.useDsr = useDsr_->isChecked() ? 1 : 0;
        settings_.dsrSensitivity = dsrSensitivity_->isChecked() ? 1 : 0;
        settings_.useCts = useCts_->isChecked() ? 1 : 0;
        settings_.dtrControlIndex = dtr_->currentIndex();
        settings_.rtsControlIndex = rts_->currentIndex();
        return;
    }
    LoadList(port_, settings_.portIndex);
    baud_->setCurrentIndex(baud_->findData(settings_.baudIndex.get()));
    LoadList(dataBits_, settings_.dataBitsIndex);
    LoadList(stopBits_, settings_.stopBitsIndex);
    LoadList(parity_, settings_.parityIndex);
    LoadCheck(useDsr_, settings_.useDsr);
    LoadCheck(dsrSensitivity_, settings_.dsrSensitivity);
    LoadCheck(useCts_, settings_.useCts);
    LoadList(dtr_, settings_.dtrControlIndex);
    LoadList(rts_, settings_.rtsControlIndex);
}

void CStarDialog::accept() {
    // A link that cannot be written keeps the dialog open with the record
    // as it was.
    if (!WriteChosenDevices()) {
        return;
    }
    DoDataExchange(true);
    QDialog::accept();
}

bool CStarDialog::WriteChosenDevices() {
    for (auto it = chosenDevices_.begin(); it != chosenDevices_.end();) {
        const std::string& target = it->second;
        if (const int error = WritePortMapEntry(DeviceName(it->first), target); error != 0) {
            messageBox_.Show(MessageBox::Icon::Error,
                             error == ENOTTY
                                 ? texts::kNotASerialDevice + target
                                 : texts::kCannotMapPort + target + ": " + SystemErrorText(error),
                             texts::kAppTitle);
            return false;
        }
        it = chosenDevices_.erase(it);
    }
    return true;
}

QString CStarDialog::CurrentDevicePath() const {
    const int index = port_->currentIndex();
    if (index < 0) {
        return {};
    }
    if (const auto chosen = chosenDevices_.find(index); chosen != chosenDevices_.end()) {
        return QString::fromLocal8Bit(chosen->second.c_str());
    }
    return QString::fromLocal8Bit(DescribePortMapping(DeviceName(index)).device.c_str());
}

void CStarDialog::SetOtherRate(std::uint32_t rate) {
    otherRate_ = rate;
    ShowOtherRate();
}

void CStarDialog::ShowOtherRate() {
    const int otherRow = baud_->findData(kOtherBaudIndex);
    const QString rate = otherRate_ != 0 ? QString::number(otherRate_) : QString();
    baud_->setItemText(otherRow, otherRate_ != 0 ? QString(texts::kOtherRateItemWithRate).arg(rate)
                                                 : QString(texts::kOtherRateItem));
    baud_->setItemData(otherRow, rate, Qt::ToolTipRole);
    baud_->setToolTip(!lineCarried_                       ? QString(texts::kRawTcpCarriesNoLine)
                      : baud_->currentIndex() == otherRow ? rate
                                                          : QString());
}

void CStarDialog::ShowLineSettingsCarried(bool carried) {
    lineCarried_ = carried;
    const QString why = carried ? QString() : QString(texts::kRawTcpCarriesNoLine);
    for (QWidget* control : std::initializer_list<QWidget*>{dataBits_, stopBits_, parity_, useDsr_,
                                                            useCts_, dsrSensitivity_, dtr_, rts_}) {
        control->setEnabled(carried);
        control->setToolTip(why);
    }
    baud_->setEnabled(carried);
    ShowOtherRate();
}

void CStarDialog::OnBaudChosen(int index) {
    if (baud_->itemData(index).toInt() != kOtherBaudIndex) {
        lastBaudIndex_ = index;
        ShowOtherRate();
        return;
    }
    const std::optional<QString> answer = askRate_(this, otherRate_);
    std::optional<std::uint32_t> rate;
    if (answer) {
        rate = ParseOtherBaudRate(answer->toStdString());
        if (!rate) {
            messageBox_.Show(MessageBox::Icon::Warning, texts::kOtherRateRefused, texts::kAppTitle);
        }
    }
    if (rate) {
        otherRate_ = *rate;
        lastBaudIndex_ = index;
    } else {
        baud_->setCurrentIndex(lastBaudIndex_);
    }
    ShowOtherRate();
}

QString CStarDialog::DeviceLine() const {
    return deviceLine_->line();
}

void CStarDialog::UpdateDeviceLine() {
    const int index = port_->currentIndex();
    deviceButton_->setEnabled(index >= 0);
    const auto chosen = chosenDevices_.find(index);
    const bool isChosen = chosen != chosenDevices_.end();
    // What opening would follow (a link may be relative).
    const std::string opened = index < 0 ? std::string()
                               : isChosen ? chosen->second
                                          : ResolvePortPath(DeviceName(index));
    const bool remote = LooksRemote(opened);
    const RemoteAddressResult parsed = remote ? ParseRemoteAddress(opened) : RemoteAddressResult{};
    // A raw TCP port moves the bytes alone; RFC 2217 sends the line
    // settings to the server, and a local device takes them itself.
    ShowLineSettingsCarried(!(remote && parsed.ok() && !parsed.address.carriesLine()));
    QString line;
    if (stopBits_->currentText() == "1.5" && dataBits_->currentText() != "5") {
        // The kernel has no such setting; opening would fail after OK.
        line = texts::kStopBitsNeedFiveDataBits;
    } else if (index >= 0) {
        const std::string comName = DeviceName(index);
        std::string device = opened;
        bool mapped = true;
        if (!isChosen) {
            const PortMapping mapping = DescribePortMapping(comName);
            device = mapping.device;
            mapped = mapping.mapped;
        }
        line = QString::fromLocal8Bit(device.c_str());
        if (remote) {
            line += QString("  \u2014 ") + (!RemotePortsBuiltIn()         ? texts::kNoRemotePortsNote
                                            : parsed.address.carriesLine() ? texts::kRfc2217PortNote
                                                                           : texts::kRawTcpPortNote);
            deviceLine_->SetLine(line);
            FitWidthToLine();
            return;
        }
        const std::uint64_t number = CharacterDeviceAt(opened);
        if (!mapped) {
            line += " (default)";
        }
        line += number != 0 ? "  \u2014 present" : "  \u2014 not found";
        if (number != 0 && PermissionDenied(opened)) {
            line += QString("  \u2014 ") + texts::kNoPortPermission;
        }
        // This program's own hold on the port is not news.
        const std::string holders = PortHoldersText(
            comName, FindPortHolders(number, "/proc", static_cast<int>(::getpid())));
        if (!holders.empty()) {
            line += "; " + QString::fromLocal8Bit(holders.c_str());
        }
    }
    deviceLine_->SetLine(line);
    FitWidthToLine();
}

void CStarDialog::FitWidthToLine() {
    // Qt widens a dialog whose contents need more room but never narrows
    // it again. A width the user dragged is theirs and stays.
    if (!isVisible() || width() != fittedWidth_) {
        return;
    }
    // The line's new wish reaches the dialog through the group around it,
    // layout by layout, now rather than on the next pass of the event loop.
    for (QWidget* widget = deviceLine_->parentWidget(); widget != nullptr;
         widget = widget == this ? nullptr : widget->parentWidget()) {
        if (widget->layout() != nullptr) {
            widget->layout()->activate();
        }
    }
    resize(std::max(sizeHint().width(), minimumSizeHint().width()), height());
    fittedWidth_ = width();
}

void CStarDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fittedWidth_ = width();
}

void CStarDialog::ApplyDevice(const QString& path) {
    const int index = port_->currentIndex();
    if (index < 0) {
        return;
    }
    const std::string target = path.toLocal8Bit().toStdString();
    struct stat st {};
    if (LooksRemote(target)) {
        // Checked for form here, where it can still be mended; whether the
        // server is there shows when the port opens.
        const RemoteAddressResult parsed = ParseRemoteAddress(target);
        if (parsed.ok()) {
            chosenDevices_[index] = parsed.address.Text();
        } else {
            messageBox_.Show(MessageBox::Icon::Error,
                             texts::kBadNetworkPort + target + ": " + parsed.refusal,
                             texts::kAppTitle);
        }
    } else if (::stat(target.c_str(), &st) != 0) {
        messageBox_.Show(MessageBox::Icon::Error,
                         texts::kCannotMapPort + target + ": " + SystemErrorText(errno),
                         texts::kAppTitle);
    } else if (!S_ISCHR(st.st_mode)) {
        messageBox_.Show(MessageBox::Icon::Error, texts::kNotASerialDevice + target,
                         texts::kAppTitle);
    } else {
        chosenDevices_[index] = target;
    }
    UpdateDeviceLine();
}

}  // namespace zarnel
