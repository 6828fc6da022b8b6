#pragma once
// State shared between the user-interface thread, the scan worker and the
// key-listener thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace veltrane {

// The scan-state flag `running`. Reads are one atomic load. The two changes
// that write a last message — the stop key's line and the worker's hand-back
// of the start button — are serialised, so a stop line is written at most
// once per scan and never after the start button's return.
//
// Each setting starts a new stop request for the scan's waits (stop_token);
// every clearing requests it, so a wait under way ends at once.
class RunFlag {
 public:
  bool is_set() const { return value_.load(); }
  void set() {
    std::lock_guard lock(transition_);
    stop_ = std::stop_source();
    value_.store(true);
  }
  void clear() {
    std::lock_guard lock(transition_);
    value_.store(false);
    stop_.request_stop();
  }

  // What the waits of the scan begun by the last set() watch.
  std::stop_token stop_token() const {
    std::lock_guard lock(transition_);
    return stop_.get_token();
  }

  // When set: runs `before_clear` (the stop line), then clears; gives whether
  // it did.
  template <class Fn>
  bool stop_if_set(Fn&& before_clear) {
    std::lock_guard lock(transition_);
    if (!value_.load()) return false;
    std::forward<Fn>(before_clear)();
    value_.store(false);
    stop_.request_stop();
    return true;
  }

  // Clears, then runs `after_clear` (the start button's return).
  template <class Fn>
  void finish(Fn&& after_clear) {
    std::lock_guard lock(transition_);
    value_.store(false);
    stop_.request_stop();
    std::forward<Fn>(after_clear)();
  }

 private:
  std::atomic<bool> value_{false};
  mutable std::mutex transition_;
  std::stop_source stop_;
};

}  // namespace veltrane
