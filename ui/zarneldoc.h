#pragma once

#include <QObject>
#include <QString>

namespace zarnel {

// The document: it holds no data, only the title that the main window's
// caption shows (the port description). It is never modified, so closing
// never asks about saving.
class CZarnelDoc final : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    [[nodiscard]] const QString& title() const { return title_; }
    void SetTitle(const QString& title);

  signals:
    void titleChanged(const QString& title);

  private:
    QString title_;
};

}  // namespace zarnel
