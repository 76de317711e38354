#pragma once

#include <QDialog>

namespace zarnel {

// The About box: the program's icon, its name and version, and the maker's line.
class CAboutDialog final : public QDialog {
    Q_OBJECT

  public:
    explicit CAboutDialog(QWidget* parent = nullptr);
};

}  // namespace zarnel
