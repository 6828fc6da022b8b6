#include "scan/exit_safe_mouse.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include "util/log.hpp"

namespace veltrane {

ExitSafeMouse::ExitSafeMouse(std::shared_ptr<MouseInjector> inner) : inner_(std::move(inner)) {
  if (!inner_) throw std::invalid_argument("ExitSafeMouse: no mouse");
}

void ExitSafeMouse::move_to(int x, int y) {
  std::lock_guard lock(mutex_);
  inner_->move_to(x, y);
}

void ExitSafeMouse::move_by(int dx, int dy) {
  std::lock_guard lock(mutex_);
  inner_->move_by(dx, dy);
}

void ExitSafeMouse::press_left() {
  std::lock_guard lock(mutex_);
  if (exiting_) throw PlatformError("程序正在退出，不再按下鼠标");
  // Counted as held before the event goes out: a press that failed half-way
  // is released at exit all the same.
  held_ = true;
  inner_->press_left();
}

void ExitSafeMouse::release_left() {
  std::lock_guard lock(mutex_);
  inner_->release_left();
  held_ = false;
}

bool ExitSafeMouse::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

void ExitSafeMouse::release_for_exit() noexcept {
  try {
    std::lock_guard lock(mutex_);
    exiting_ = true;
    if (!held_) return;
    inner_->release_left();
    held_ = false;
    log::info("mouse", "released the left button a drag held at exit");
  } catch (const std::exception& e) {
    log::error("mouse", std::string("could not release the left button at exit: ") + e.what());
  } catch (...) {
    log::error("mouse", "could not release the left button at exit");
  }
}

}  // namespace veltrane
