#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "serial/devicescan.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace zarnel {

// Lists the serial devices present (stable by-id names first) and takes
// any other path, such as a pseudo-terminal or a socat link; "Network
// port..." asks for a port on another machine (rfc2217:// or tcp://),
// whose form the caller checks.
class DeviceChooser final : public QDialog {
    Q_OBJECT

  public:
    // The path field starts at initialPath (where the port leads now), and
    // the list shows that device selected when it is listed (under this
    // name or another leading to the same file); otherwise no row is.
    DeviceChooser(const DeviceRoots& roots, QWidget* parent = nullptr,
                  const QString& initialPath = {});

    // The device chosen: the path in the field, which picking from the list fills.
    [[nodiscard]] QString chosenPath() const;
    [[nodiscard]] QListWidget* list() const { return list_; }
    [[nodiscard]] QLineEdit* pathField() const { return path_; }
    [[nodiscard]] QPushButton* networkButton() const { return network_; }

    // Asks for a network port's name, starting at now; nothing when cancelled.
    using AddressQuestion = std::function<std::optional<QString>(QWidget* parent, QString now)>;
    void SetAddressQuestion(AddressQuestion question) { askAddress_ = std::move(question); }

  private:
    void AskNetworkPort();
    // The row of the device path leads to, or -1 when it is not listed.
    [[nodiscard]] int RowLeadingTo(const QString& path) const;

    QListWidget* list_;
    QLineEdit* path_;
    QPushButton* network_;
    AddressQuestion askAddress_;
};

}  // namespace zarnel
