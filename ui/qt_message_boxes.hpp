#pragma once
// Message boxes shown with Qt: modal, on top of every window, over `owner`.
#include <functional>

#include <QPointer>
#include <QWidget>

#include "util/message_box.hpp"

namespace veltrane::ui {

class QtMessageBoxes : public MessageBoxes {
 public:
  explicit QtMessageBoxes(QWidget* owner = nullptr) : owner_(owner) {}
  void set_owner(QWidget* owner) { owner_ = owner; }
  // Every warning and error box then also offers "生成诊断包", which runs
  // `make` once the box is closed (its own boxes offer it no more).
  void offer_bundle(std::function<void()> make) { offer_bundle_ = std::move(make); }
  // Runs what offer_bundle gave, its own boxes offering it no more.
  void make_offered_bundle();
  void show(BoxKind kind, const std::string& title, const std::string& text) override;
  // "是" and "否", with "否" the default: Enter alone never overwrites.
  bool ask(const std::string& title, const std::string& text) override;

 private:
  QPointer<QWidget> owner_;
  std::function<void()> offer_bundle_;
  bool making_bundle_ = false;
};

}  // namespace veltrane::ui
