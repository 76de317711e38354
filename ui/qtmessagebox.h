#pragma once

#include "core/messagebox.h"

class QString;
class QWidget;

namespace zarnel {

// The least width of a window whose title bar shows caption whole.
[[nodiscard]] int CaptionFitWidth(const QString& caption);

// Shows messages in Qt's modal message box. Without an owner the box is a
// top-level window of its own, as at start-up and shutdown. A box is at
// least as wide as its caption.
class QtMessageBox final : public MessageBox {
  public:
    explicit QtMessageBox(QWidget* owner = nullptr) : owner_(owner) {}

    void Show(Icon icon, std::string_view text, std::string_view caption) override;
    bool Ask(std::string_view text, std::string_view caption) override;
    void SetOwner(QWidget* owner) { owner_ = owner; }

  private:
    QWidget* owner_;
};

}  // namespace zarnel
