#pragma once
// The mouse as the program drives it: it knows whether it holds the left
// button down, so that the exit path can let go of a button that a drag still
// holds when the program is closed. The scan's rule is that the button is
// never left held.
#include <memory>
#include <mutex>

#include "platform/ports.hpp"

namespace veltrane {

class ExitSafeMouse final : public MouseInjector {
 public:
  explicit ExitSafeMouse(std::shared_ptr<MouseInjector> inner);

  void move_to(int x, int y) override;
  void move_by(int dx, int dy) override;
  // Throws PlatformError once the exit path has run: the process is ending
  // and must not press the button again.
  void press_left() override;
  void release_left() override;

  // Whether a press is not yet followed by a release.
  bool held() const;

  // For the exit path, from any thread: releases the button when it is held
  // (waiting for an event being sent meanwhile) and refuses every later
  // press. Never throws; a release that fails is logged.
  void release_for_exit() noexcept;

 private:
  std::shared_ptr<MouseInjector> inner_;
  mutable std::mutex mutex_;  // one event at a time, the exit path's included
  bool held_ = false;
  bool exiting_ = false;
};

}  // namespace veltrane
