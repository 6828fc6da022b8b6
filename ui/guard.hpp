#pragma once
// Failure containment for user-interface handlers: a failure that escapes a
// handler abandons the rest of it, goes to the log (standard error and
// veltrane.log), and the program runs on. Qt must never see an exception
// leave a slot.
#include <exception>
#include <utility>

#include "util/log.hpp"

namespace veltrane::ui {

// Runs `handler`; gives true when it finished, false when it failed.
template <class Handler>
bool guarded(const char* where, Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& failure) {
    log::error(where, failure.what());
  } catch (...) {
    log::error(where, "unknown failure");
  }
  return false;
}

}  // namespace veltrane::ui
