#pragma once
// Failure containment for handlers that must leave the program running (the
// user interface's buttons, timers and overlay callbacks): a failure that
// escapes the handler abandons the rest of it and is written to the log.
#include <exception>
#include <string_view>
#include <utility>

#include "util/log.hpp"

namespace veltrane {

// Runs `body`; gives true when it finished, false when a failure escaped it
// (logged as an error of `where`).
template <class Body>
bool contain_failure(std::string_view where, Body&& body) noexcept {
  try {
    std::forward<Body>(body)();
    return true;
  } catch (const std::exception& failure) {
    log::error(where, failure.what());
  } catch (...) {
    log::error(where, "unknown failure");
  }
  return false;
}

// `body` as a handler to connect to a signal: every call runs contained.
template <class Body>
auto contained(const char* where, Body body) {
  return [where, body = std::move(body)]() mutable { contain_failure(where, body); };
}

}  // namespace veltrane
