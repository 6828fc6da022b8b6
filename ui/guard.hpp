#pragma once
// Failure containment for user-interface handlers: a failure that escapes a
// handler abandons the rest of it, goes to the standard error stream, and the
// program runs on. Qt must never see an exception leave a slot.
#include <exception>
#include <iostream>
#include <utility>

namespace veltrane::ui {

// Runs `handler`; gives true when it finished, false when it failed.
template <class Handler>
bool guarded(const char* where, Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& failure) {
    std::cerr << where << ": " << failure.what() << std::endl;
  } catch (...) {
    std::cerr << where << ": unknown failure" << std::endl;
  }
  return false;
}

}  // namespace veltrane::ui
