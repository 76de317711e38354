#pragma once

#include <QDialog>

#include "serial/devicescan.h"

class QLineEdit;
class QListWidget;

namespace zarnel {

// Lists the serial devices present (stable by-id names first) and takes
// any other path, such as a pseudo-terminal or a socat link.
class DeviceChooser final : public QDialog {
    Q_OBJECT

  public:
    // The path field starts at initialPath (where the port leads now), and
    // the list shows that device selected when it is listed.
    DeviceChooser(const DeviceRoots& roots, QWidget* parent = nullptr,
                  const QString& initialPath = {});

    // The device chosen: the path in the field, which picking from the list fills.
    [[nodiscard]] QString chosenPath() const;
    [[nodiscard]] QListWidget* list() const { return list_; }
    [[nodiscard]] QLineEdit* pathField() const { return path_; }

  private:
    QListWidget* list_;
    QLineEdit* path_;
};

}  // namespace zarnel
