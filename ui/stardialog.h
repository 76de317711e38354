#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "core/messagebox.h"
#include "core/monitorsettings.h"
#include "serial/devicescan.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace zarnel {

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

    // settings and messageBox must outlive the dialog.
    CStarDialog(MonitorSettings& settings, MessageBox& messageBox, QWidget* parent = nullptr);

    // Loads the controls from the record (false) or saves them into it (true).
    void DoDataExchange(bool save);
    // Chooses path for the selected COM name (the "Device..." button's
    // work); the port map link follows on OK. A path that is no character
    // device is refused with a message.
    void ApplyDevice(const QString& path);
    // Where the selected COM name leads, counting a choice not yet
    // confirmed: what the device chooser starts with.
    [[nodiscard]] QString CurrentDevicePath() const;
    // The line under the Port list.
    [[nodiscard]] QString DeviceLine() const;

    void SetDeviceRoots(const DeviceRoots& roots) { roots_ = roots; }
    void SetDeviceChoice(DeviceChoice choice) { chooseDevice_ = std::move(choice); }

    void accept() override;  // OnOK

  private:
    QComboBox* AddList(int id, const char* name, const QStringList& items);
    QCheckBox* AddCheck(int id, const char* name, const char* text);
    void UpdateDeviceLine();
    // Writes the chosen port map links; false (with the message shown) when
    // one could not be written.
    bool WriteChosenDevices();

    MonitorSettings& settings_;
    MessageBox& messageBox_;
    DeviceRoots roots_;
    DeviceChoice chooseDevice_;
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
    QLineEdit* deviceLine_;
    QPushButton* deviceButton_;
};

}  // namespace zarnel
