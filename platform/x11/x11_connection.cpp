#include "platform/x11/x11_connection.hpp"

#include <mutex>

namespace veltrane::x11 {

namespace {

thread_local ErrorTrap* t_innermost_trap = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  // Errors outside any trap are dropped: every request whose failure matters
  // is made under a trap, and the rest (clean-up of a window that vanished)
  // may fail harmlessly.
  ErrorTrap::record(display, *event);
  return 0;
}

}  // namespace

void init_xlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(on_x_error);
  });
}

DisplayPtr open_display(const std::string& name) {
  init_xlib();
  return DisplayPtr(XOpenDisplay(name.empty() ? nullptr : name.c_str()));
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(t_innermost_trap) {
  t_innermost_trap = this;
}

ErrorTrap::~ErrorTrap() { t_innermost_trap = outer_; }

bool ErrorTrap::failed() {
  XSync(display_, False);
  return count_ > 0;
}

void ErrorTrap::record(Display* display, const XErrorEvent& event) {
  for (ErrorTrap* trap = t_innermost_trap; trap; trap = trap->outer_) {
    if (trap->display_ == display) {
      if (trap->count_++ == 0) trap->first_error_ = event.error_code;
      return;
    }
  }
}

}  // namespace veltrane::x11
