#include "platform/x11/x11_connection.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "util/log.hpp"

namespace veltrane::x11 {

namespace {

using Handler = int (*)(Display*, XErrorEvent*);
using IoHandler = int (*)(Display*);

thread_local ErrorTrap* t_innermost_trap = nullptr;
thread_local bool t_forwarding = false;

// Xlib's own handler, which ends the process; never forwarded to.
std::atomic<Handler> g_default_handler{nullptr};
// The handler that ours last displaced (Qt's, say): it keeps getting the
// errors of the displays that are not ours.
std::atomic<Handler> g_displaced_handler{nullptr};

std::mutex g_displays_mutex;
std::vector<Display*> g_displays;          // opened by open_display and still open
std::vector<Display*> g_closing_displays;  // of ours, being closed right now
std::vector<Display*> g_lost_displays;     // of the open ones, those whose connection broke

bool contains(const std::vector<Display*>& list, Display* display) {
  return std::find(list.begin(), list.end(), display) != list.end();
}

// Opened by open_display: still open, or inside its XCloseDisplay.
bool is_own_display_locked(Display* display) {
  return contains(g_displays, display) || contains(g_closing_displays, display);
}

bool is_own_display(Display* display) {
  std::lock_guard lock(g_displays_mutex);
  return is_own_display_locked(display);
}

// The handler that ours displaced (Qt's): it gets the loss of every display
// that is not ours.
std::atomic<IoHandler> g_displaced_io_handler{nullptr};
std::atomic<bool> g_loss_logged{false};

int on_io_error(Display* display) {
  bool own = false;
  {
    std::lock_guard lock(g_displays_mutex);
    own = is_own_display_locked(display);
    if (contains(g_displays, display) && !contains(g_lost_displays, display)) g_lost_displays.push_back(display);
  }
  if (!g_loss_logged.exchange(true)) log::error("x11", "与 X 显示的连接已断开（X 服务器已退出？）");
  if (!own) {
    const IoHandler displaced = g_displaced_io_handler.load();
    if (displaced && displaced != on_io_error) displaced(display);
  }
  // Xlib then calls the display's exit handler: ours returns, so the call
  // that noticed fails and the thread goes on.
  return 0;
}

// Xlib, on noticing a lost connection, locks the display for the noticing
// thread alone (as for a thread about to end the process) and never unlocks
// it: any other thread that touched the display afterwards, if only to find
// it lost, would wait for ever (the exit path releasing a drag's button on
// the mouse's display, after the scan's thread had noticed the loss there).
// The noticing thread goes on, so the lock is given back here. Safe because
// each display of ours is used by one thread at a time (its owner's mutex,
// or the one thread that owns it).
void stay_after_io_error(Display* display, void*) { XUnlockDisplay(display); }

int on_x_error(Display* display, XErrorEvent* event) {
  if (ErrorTrap::record(display, *event)) return 0;
  // Errors of our own displays outside any trap are dropped: every request
  // whose failure matters is made under a trap, and the rest (clean-up of a
  // window that vanished) may fail harmlessly.
  if (is_own_display(display)) return 0;
  const Handler displaced = g_displaced_handler.load();
  // A displaced handler that chains back to ours must not loop.
  if (displaced && displaced != g_default_handler.load() && !t_forwarding) {
    t_forwarding = true;
    displaced(display, event);
    t_forwarding = false;
  }
  return 0;
}

// Puts our handler in place and remembers the one it replaces.
void install_handler() {
  const Handler previous = XSetErrorHandler(on_x_error);
  if (previous != on_x_error) g_displaced_handler.store(previous);
}

}  // namespace

void init_xlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    // Xlib answers with its own handler's address for "none installed";
    // asking once with the default in place gives it.
    const Handler previous = XSetErrorHandler(nullptr);
    g_default_handler.store(XSetErrorHandler(previous));
    install_handler();
  });
}

void take_over_io_errors() {
  init_xlib();
  const IoHandler previous = XSetIOErrorHandler(on_io_error);
  if (previous != on_io_error) g_displaced_io_handler.store(previous);
}

bool display_lost(Display* display) {
  std::lock_guard lock(g_displays_mutex);
  return std::find(g_lost_displays.begin(), g_lost_displays.end(), display) != g_lost_displays.end();
}

void DisplayCloser::operator()(Display* d) const {
  // Still ours while it closes: XCloseDisplay's last round trip may be where
  // a lost connection is noticed (the key listener's display, closed as its
  // thread ends), and that loss is ours to handle, not the displaced
  // handler's (Qt's, which takes it for its own display and ends the process).
  {
    std::lock_guard lock(g_displays_mutex);
    g_displays.erase(std::remove(g_displays.begin(), g_displays.end(), d), g_displays.end());
    g_lost_displays.erase(std::remove(g_lost_displays.begin(), g_lost_displays.end(), d), g_lost_displays.end());
    g_closing_displays.push_back(d);
  }
  XCloseDisplay(d);
  // Then forgotten: the address may come back with a display opened later.
  std::lock_guard lock(g_displays_mutex);
  g_closing_displays.erase(std::find(g_closing_displays.begin(), g_closing_displays.end(), d));
}

DisplayPtr open_display(const std::string& name) {
  init_xlib();
  Display* d = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (d) {
    // A lost connection fails this display's calls instead of ending the
    // process (libX11 1.7 and later).
    XSetIOErrorExitHandler(d, stay_after_io_error, nullptr);
    std::lock_guard lock(g_displays_mutex);
    g_displays.push_back(d);
  }
  return DisplayPtr(d);
}

std::string cannot_open_display(const std::string& name) {
  return "无法连接 X 显示 " + (name.empty() ? std::string("$DISPLAY") : name);
}

std::string hex_id(XID id) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(id));
  return text;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(t_innermost_trap) {
  t_innermost_trap = this;
  install_handler();
}

ErrorTrap::~ErrorTrap() { t_innermost_trap = outer_; }

bool ErrorTrap::failed() {
  if (display_lost(display_)) return true;
  XSync(display_, False);
  return count_ > 0 || display_lost(display_);
}

bool ErrorTrap::failed_by_reply() const { return count_ > 0 || display_lost(display_); }

std::string ErrorTrap::describe() const {
  if (display_lost(display_)) return "与 X 显示的连接已断开";
  if (count_ == 0) return "no error";
  char name[128] = {};
  XGetErrorText(display_, first_error_, name, sizeof name);
  return std::string(name) + " (request " + std::to_string(first_request_) + "." + std::to_string(first_minor_) + ")";
}

bool ErrorTrap::record(Display* display, const XErrorEvent& event) {
  for (ErrorTrap* trap = t_innermost_trap; trap; trap = trap->outer_) {
    if (trap->display_ == display) {
      if (trap->count_++ == 0) {
        trap->first_error_ = event.error_code;
        trap->first_request_ = event.request_code;
        trap->first_minor_ = event.minor_code;
      }
      return true;
    }
  }
  return false;
}

}  // namespace veltrane::x11
