#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/messagebox.h"
#include "core/monitorsettings.h"
#include "serial/devicescan.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace zarnel {

class DeviceLineLabel;

// The "Port Settings" dialog: the port and its line parameters, edited in
// the settings record, which is written only when OK is pressed. Below the
// Port list a line says where the COM name leads on this machine (and who
// else holds that device, or why the kernel cannot do the line settings
// chosen), and "Device..." points it at a serial device without a shell;
// the port map link too is written only when OK is pressed.
class CStarDialog final : public QDialog {
    Q_OBJECT

  public:
    // Returns the device path chosen, or nothing when the choice was cancelled.
    using DeviceChoice = std::function<QString(QWidget* parent)>;
    // Asks for the rate of the Baud rate list's "Other..." row; nothing
    // when cancelled.
    using RateQuestion = std::function<std::optional<QString>(QWidget* parent, std::uint32_t now)>;

    // settings and messageBox must outlive the dialog.
    CStarDialog(MonitorSettings& settings, MessageBox& messageBox, QWidget* parent = nullptr);

    // Loads the controls from the record (false) or saves them into it (true).
    void DoDataExchange(bool save);
    // Chooses path for the selected COM name (the "Device..." button's
    // work); the port map link follows on OK. A path that is no character
    // device, or a network port's name not written as one, is refused with
    // a message.
    void ApplyDevice(const QString& path);
    // Where the selected COM name leads, counting a choice not yet
    // confirmed: what the device chooser starts with.
    [[nodiscard]] QString CurrentDevicePath() const;
    // The line under the Port list, whole (the dialog may show it shortened).
    [[nodiscard]] QString DeviceLine() const;

    // The rate of "Other...": what it was (0: none), and what it is to be
    // once OK was pressed.
    void SetOtherRate(std::uint32_t rate);
    [[nodiscard]] std::uint32_t otherRate() const { return otherRate_; }
    // The user picks a row of the Baud rate list; "Other..." asks for its
    // rate and goes back to the row before on a cancel or a refused entry.
    // With a rate it reads "Other (250000)...".
    void OnBaudChosen(int index);
    void SetRateQuestion(RateQuestion question) { askRate_ = std::move(question); }

    void SetDeviceChoice(DeviceChoice choice) { chooseDevice_ = std::move(choice); }

    void accept() override;  // OnOK

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QComboBox* AddList(int id, const char* name, const QStringList& items);
    QCheckBox* AddCheck(int id, const char* name, const char* text);
    void ShowOtherRate();
    void UpdateDeviceLine();
    // The width the line asks for, wider or narrower, unless the user chose one.
    void FitWidthToLine();
    // Greys the line settings, and says why, while the port chosen cannot
    // carry them; their values stay, for a port that can.
    void ShowLineSettingsCarried(bool carried);
    // Writes the chosen port map links; false (with the message shown) when
    // one could not be written.
    bool WriteChosenDevices();

    MonitorSettings& settings_;
    MessageBox& messageBox_;
    DeviceRoots roots_;
    DeviceChoice chooseDevice_;
    RateQuestion askRate_;
    std::uint32_t otherRate_ = 0;
    int lastBaudIndex_ = -1;   // the row before "Other..." was picked
    bool lineCarried_ = true;  // false while the port is raw TCP
    int fittedWidth_ = -1;     // the width last fitted to the line
    // Devices chosen per port list position, written on OK.
    std::map<int, std::string> chosenDevices_;

    QPushButton* ok_;
    QPushButton* cancel_;
    QComboBox* port_;
    QComboBox* baud_;
    QComboBox* dataBits_;
    QComboBox* stopBits_;
    QComboBox* parity_;
    QCheckBox* useDsr_;
    QCheckBox* useCts_;
    QCheckBox* dsrSensitivity_;
    QComboBox* dtr_;
    QComboBox* rts_;
    DeviceLineLabel* deviceLine_;
    QPushButton* deviceButton_;
};

}  // namespace zarnel
