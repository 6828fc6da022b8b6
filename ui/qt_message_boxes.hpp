#pragma once
// Message boxes shown with Qt: modal, on top of every window, over `owner`.
#include <QPointer>
#include <QWidget>

#include "util/message_box.hpp"

namespace veltrane::ui {

class QtMessageBoxes : public MessageBoxes {
 public:
  explicit QtMessageBoxes(QWidget* owner = nullptr) : owner_(owner) {}
  void set_owner(QWidget* owner) { owner_ = owner; }
  void show(BoxKind kind, const std::string& title, const std::string& text) override;
  // "是" and "否", with "否" the default: Enter alone never overwrites.
  bool ask(const std::string& title, const std::string& text) override;

 private:
  QPointer<QWidget> owner_;
};

}  // namespace veltrane::ui
