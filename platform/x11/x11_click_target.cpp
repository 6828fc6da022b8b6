#include "platform/x11/x11_click_target.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <vector>

#include "platform/x11/x11_connection.hpp"
#include "util/log.hpp"

namespace veltrane::x11 {

namespace {

constexpr const char* kLog = "x11 click target";
// Deeper than any real window tree; a loop guard.
constexpr int kMaxDepth = 64;

// The 32-bit items of a property, or nothing when it is absent or of
// another type.
std::optional<std::vector<long>> long_property(Display* d, Window w, const char* name, Atom type) {
  const Atom property = XInternAtom(d, name, True);
  if (property == None) return std::nullopt;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &count, &after, &data) != Success)
    return std::nullopt;
  std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
  if (!data || format != 32 || actual != type) return std::nullopt;
  const long* items = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items over as longs
  return std::vector<long>(items, items + count);
}

bool has_wm_state(Display* d, Window w) {
  const Atom wm_state = XInternAtom(d, "WM_STATE", True);
  return wm_state != None && long_property(d, w, "WM_STATE", wm_state).has_value();
}

// Minimised as a window manager says it: WM_STATE iconic, or
// _NET_WM_STATE_HIDDEN (a manager that keeps minimised windows mapped).
bool marked_minimised(Display* d, Window w) {
  const Atom wm_state = XInternAtom(d, "WM_STATE", True);
  if (wm_state != None) {
    const auto state = long_property(d, w, "WM_STATE", wm_state);
    if (state && !state->empty() && (*state)[0] == IconicState) return true;
  }
  const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", True);
  if (hidden == None) return false;
  const auto states = long_property(d, w, "_NET_WM_STATE", XA_ATOM);
  if (!states) return false;
  for (long s : *states) {
    if (static_cast<Atom>(s) == hidden) return true;
  }
  return false;
}

// The window of a top-level that a program made: the top-level itself when it
// carries WM_STATE, else the first descendant that does (inside a window
// manager's frame), else the top-level (an override-redirect window).
Window client_of(Display* d, Window top) {
  std::deque<std::pair<Window, int>> queue{{top, 0}};
  while (!queue.empty()) {
    const auto [w, depth] = queue.front();
    queue.pop_front();
    if (has_wm_state(d, w)) return w;
    if (depth >= 3) continue;
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n)) continue;
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    for (unsigned i = n; i-- > 0;) queue.emplace_back(children[i], depth + 1);  // top of the stack first
  }
  return top;
}

// Whether the window was made by this process: its _NET_WM_PID, on this host
// when it names one.
bool made_here(Display* d, Window w) {
  const auto pid = long_property(d, w, "_NET_WM_PID", XA_CARDINAL);
  if (!pid || pid->empty() || static_cast<unsigned long>((*pid)[0]) != static_cast<unsigned long>(getpid()))
    return false;
  XTextProperty machine{};
  if (!XGetWMClientMachine(d, w, &machine) || !machine.value) return true;
  std::unique_ptr<unsigned char, XFreeDeleter> owned(machine.value);
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return true;
  return std::string(reinterpret_cast<const char*>(machine.value), machine.nitems) == host;
}

// The top-level ancestor of `w` (its frame under a window manager).
std::optional<Window> top_level_of(Display* d, Window w, Window root) {
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    Window r = None, parent = None;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &r, &parent, &children, &n)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root || parent == None) return w;
    w = parent;
  }
  return std::nullopt;
}

// Whether the point lies on a monitor (RandR 1.5), or on the root window
// where the monitors cannot be listed.
bool on_a_screen(Display* d, int x, int y) {
  const int screen = DefaultScreen(d);
  if (x < 0 || y < 0 || x >= DisplayWidth(d, screen) || y >= DisplayHeight(d, screen)) return false;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XRRQueryExtension(d, &event_base, &error_base) || !XRRQueryVersion(d, &major, &minor) ||
      (major == 1 && minor < 5))
    return true;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
  std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> owned(monitors, XRRFreeMonitors);
  if (!monitors || count <= 0) return true;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height) return true;
  }
  return false;
}

enum class Pass { done, retry };

Pass one_look(Display* d, Window game, int x, int y, ClickTarget& target) {
  ErrorTrap trap(d);
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, game, &attrs) || trap.failed_by_reply()) {
    target.kind = ClickTarget::Kind::no_game;
    return Pass::done;
  }
  if (attrs.map_state != IsViewable || marked_minimised(d, game)) {
    target.kind = ClickTarget::Kind::minimised;
    return Pass::done;
  }
  int gx = 0, gy = 0;
  Window child = None;
  if (!XTranslateCoordinates(d, game, root, 0, 0, &gx, &gy, &child) || trap.failed_by_reply()) {
    target.kind = ClickTarget::Kind::no_game;
    return Pass::done;
  }
  if (x < gx || y < gy || x >= gx + attrs.width || y >= gy + attrs.height || !on_a_screen(d, x, y)) {
    target.kind = ClickTarget::Kind::outside;
    return Pass::done;
  }
  // Down the tree the way the server delivers a click: at each level the
  // topmost mapped child whose shape holds the point.
  Window at = root, top = None;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    int lx = 0, ly = 0;
    Window next = None;
    if (!XTranslateCoordinates(d, root, at, x, y, &lx, &ly, &next)) break;
    if (trap.failed_by_reply()) return Pass::retry;  // a window on the way went
    if (next == None) break;
    if (depth == 0) top = next;
    if (next == game) {
      target.kind = ClickTarget::Kind::game;
      return Pass::done;
    }
    at = next;
  }
  // No window there (the game's shape leaves the point out), or the click
  // would go to the game's own frame: not the game's client area.
  const auto game_top = top_level_of(d, game, root);
  if (trap.failed()) return Pass::retry;
  if (top == None || (game_top && top == *game_top)) {
    target.kind = ClickTarget::Kind::outside;
    return Pass::done;
  }
  const Window client = client_of(d, top);
  target.kind = ClickTarget::Kind::covered;
  target.cover_title = window_title(d, client).value_or("");
  target.cover_is_ours = made_here(d, client);
  if (trap.failed()) return Pass::retry;
  return Pass::done;
}

}  // namespace

std::optional<std::string> window_title(Display* d, Window w) {
  ErrorTrap trap(d);
  const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8_string = XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8_string, &type, &format, &count, &after, &data) ==
      Success) {
    std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (type == utf8_string && format == 8 && data) return std::string(reinterpret_cast<const char*>(data), count);
  }
  XTextProperty property{};
  if (XGetWMName(d, w, &property) && property.value) {
    std::unique_ptr<unsigned char, XFreeDeleter> owned(property.value);
    char** list = nullptr;
    int n = 0;
    if (Xutf8TextPropertyToTextList(d, &property, &list, &n) >= Success && list) {
      std::string title = n > 0 && list[0] ? list[0] : "";
      XFreeStringList(list);
      return title;
    }
  }
  return std::nullopt;
}

ClickTarget click_target(Display* d, std::optional<Window> game, int x, int y) {
  ClickTarget target;
  if (!game || *game == None) {
    target.kind = ClickTarget::Kind::no_game;
    return target;
  }
  // A window that goes while it is looked at: once more, from the top.
  for (int attempt = 0; attempt < 3; ++attempt) {
    target = ClickTarget{};
    if (one_look(d, *game, x, y, target) == Pass::done) return target;
  }
  log::warning(kLog, "窗口在查询时不断变化，无法判断 (" + std::to_string(x) + ", " + std::to_string(y) + ") 处的窗口");
  return ClickTarget{};
}

}  // namespace veltrane::x11
