#include "platform/x11/x11_backend.hpp"
// OpenCV (in the ports) before Xlib, whose macros clash with its names.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/x11/x11_click_target.hpp"
#include "platform/x11/x11_connection.hpp"
#include "platform/x11/x11_image_reader.hpp"
#include "platform/x11/x11_redirection.hpp"
#include "util/log.hpp"

namespace veltrane::x11 {

namespace {

constexpr const char* kGameTitles[] = {"Endfield", "终末地"};
constexpr const char* kLog = "x11 capture";

struct PixmapGuard {
  Display* display;
  Pixmap pixmap;
  ~PixmapGuard() {
    if (pixmap != None) XFreePixmap(display, pixmap);
  }
};

class X11WindowAccess final : public WindowAccess {
 public:
  explicit X11WindowAccess(const std::string& name) : display_(open_display(name)) {
    if (!display_) throw PlatformError(cannot_open_display(name));
    Display* d = display_.get();
    redirected_.emplace(d);
    reader_.emplace(d);
    if (!redirected_->composite())
      log::error(kLog, "X 服务器没有 Composite 扩展（需要 0.2 或更新），无法在后台截取游戏窗口");
  }

  // The window found is redirected at once, so that it has repainted what
  // other windows covered by the time the first capture comes.
  std::optional<WindowHandle> find_game_window() override {
    std::lock_guard lock(mutex_);
    const auto window = find_locked();
    if (window && redirected_->composite() && redirected_->window() != window) {
      std::string why;
      if (!redirected_->follow(*window, why)) log::warning(kLog, why);
    }
    if (!window) return std::nullopt;
    return WindowHandle{*window};
  }

  std::optional<ScreenPoint> game_origin() override {
    const auto window = find_game_window();
    if (!window) return std::nullopt;
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    ErrorTrap trap(d);
    int x = 0;
    int y = 0;
    Window child = None;
    const bool same_screen =
        XTranslateCoordinates(d, static_cast<Window>(window->value), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    if (trap.failed() || !same_screen) {
      log::warning("x11 window", "无法取得窗口 " + hex_id(Window(window->value)) + " 的位置: " +
                                     (same_screen ? trap.describe() : "不在同一屏幕上"));
      return std::nullopt;
    }
    return ScreenPoint{x, y};
  }

  // The window manager moves the program's windows in its own time: this
  // waits (a second at most) until no window above the game's covers the
  // areas, then has the game draw what lies under them again.
  void uncovered(const std::vector<ScreenRect>& areas) override {
    std::lock_guard lock(mutex_);
    const std::optional<Window> game = redirected_->window();
    if (areas.empty() || !game) return;  // not followed yet: its first capture waits as ever
    Display* d = display_.get();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (covered_above(*game, areas) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int gx = 0, gy = 0;
    XWindowAttributes attrs{};
    {
      ErrorTrap trap(d);
      Window child = None;
      if (!XGetWindowAttributes(d, *game, &attrs) ||
          !XTranslateCoordinates(d, *game, DefaultRootWindow(d), 0, 0, &gx, &gy, &child) || trap.failed())
        return;  // gone: the next capture says so
    }
    std::vector<XRectangle> parts;
    for (const ScreenRect& a : areas) {
      const int left = std::max(a.left - gx, 0), top = std::max(a.top - gy, 0);
      const int right = std::min(a.left + a.width - gx, attrs.width);
      const int bottom = std::min(a.top + a.height - gy, attrs.height);
      if (left < right && top < bottom)
        parts.push_back({short(left), short(top), static_cast<unsigned short>(right - left),
                         static_cast<unsigned short>(bottom - top)});
    }
    redirected_->expose_again(parts);
  }

  // Minimised: the window manager marks the window iconic (WM_STATE), or the
  // window is not shown at all. The client size is the window's own.
  GameWindowFacts facts(WindowHandle window) override {
    GameWindowFacts facts;
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    const Window w = static_cast<Window>(window.value);
    ErrorTrap trap(d);
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(d, w, &attrs) || trap.failed()) return facts;
    facts.client_size = ClientSize{attrs.width, attrs.height};
    facts.minimised = attrs.map_state != IsViewable;
    const Atom wm_state = XInternAtom(d, "WM_STATE", True);
    if (wm_state != None) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, w, wm_state, 0, 2, False, wm_state, &type, &format, &count, &after, &data) ==
              Success &&
          data) {
        std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
        if (format == 32 && count >= 1 && reinterpret_cast<const long*>(data)[0] == IconicState)
          facts.minimised = true;
      }
    }
    trap.failed();
    return facts;
  }

  ClickTarget target_at(std::optional<WindowHandle> game, ScreenPoint point) override {
    std::lock_guard lock(mutex_);
    std::optional<Window> window;
    if (game) window = static_cast<Window>(game->value);
    return click_target(display_.get(), window, point.x, point.y);
  }

  BgrImage capture_window(std::optional<WindowHandle> window) override {
    if (!can_capture(window)) return {};
    std::lock_guard lock(mutex_);
    std::string why;
    BgrImage image = capture_locked(static_cast<Window>(window->value), why);
    if (image.empty()) log::warning(kLog, "截图失败: " + why);
    return image;
  }

  // Reads only the areas, from the same buffer as a whole capture, after the
  // same wait for what the game owes to draw again.
  bool capture_areas(std::optional<WindowHandle> window, const std::vector<ScreenRect>& areas,
                     BgrImage& canvas) override {
    if (!can_capture(window)) return false;
    std::lock_guard lock(mutex_);
    std::string why;
    if (!capture_areas_locked(static_cast<Window>(window->value), areas, canvas, why)) {
      log::warning(kLog, "截图失败: " + why);
      return false;
    }
    return true;
  }

 private:
  // The buffer's size and pixel format.
  struct BufferShape {
    const Visual* visual = nullptr;
    unsigned width = 0;
    unsigned height = 0;
    unsigned depth = 0;
  };

  bool can_capture(std::optional<WindowHandle> window) {
    if (!window || window->value == 0) {
      log::warning(kLog, "截图失败: 没有游戏窗口（没有标题为 Endfield 或 终末地 的窗口）");
      return false;
    }
    if (!redirected_->composite()) {
      log::error(kLog, "截图失败: X 服务器没有 Composite 扩展");
      return false;
    }
    return true;
  }

  BgrImage capture_locked(Window win, std::string& why) {
    PixmapGuard pixmap{display_.get(), None};
    BufferShape shape;
    if (!name_buffer(win, pixmap, shape, why)) return {};
    BgrImage image = reader_->read(pixmap.pixmap, shape.visual, shape.width, shape.height, shape.depth, why);
    if (!image.empty()) captured_follows_ = redirected_->follows();
    return image;
  }

  // The areas, clamped to the buffer, read into their places in `canvas`. A
  // canvas that cannot be a capture of this window (another size, or taken
  // before the window now followed was followed: a window started again
  // under the same id) is replaced by a whole capture.
  bool capture_areas_locked(Window win, const std::vector<ScreenRect>& areas, BgrImage& canvas, std::string& why) {
    PixmapGuard pixmap{display_.get(), None};
    BufferShape shape;
    if (!name_buffer(win, pixmap, shape, why)) return false;
    const cv::Rect whole(0, 0, int(shape.width), int(shape.height));
    if (canvas.size() != whole.size() || canvas.type() != CV_8UC3 || captured_follows_ != redirected_->follows()) {
      BgrImage image = reader_->read(pixmap.pixmap, shape.visual, shape.width, shape.height, shape.depth, why);
      if (image.empty()) return false;
      canvas = std::move(image);
      captured_follows_ = redirected_->follows();
      return true;
    }
    for (const ScreenRect& area : areas) {
      const cv::Rect part = cv::Rect(area.left, area.top, area.width, area.height) & whole;
      if (part.empty()) continue;
      cv::Mat place = canvas(part);
      if (!reader_->read_into(pixmap.pixmap, shape.visual, shape.depth, part.x, part.y, place, why)) return false;
    }
    return true;
  }

  // Names the window's own contents for one capture: its off-screen buffer,
  // named anew every time (a resize gives the window a new buffer), once the
  // game has drawn again what it owes.
  bool name_buffer(Window win, PixmapGuard& pixmap, BufferShape& shape, std::string& why) {
    Display* d = display_.get();
    redirected_->sync();
    // Between captures of the window followed, its attributes (two round
    // trips) are asked only when naming its buffer fails, to say why: a
    // poll of fast mode saves them.
    const bool known = visual_ && redirected_->window() == win && captured_follows_ == redirected_->follows();
    if (!known && !shown(win, why)) return false;
    // A window id can outlive its window: state kept for the old window is
    // found stale when naming its buffer fails, and made afresh once.
    for (int attempt = 0; attempt < 2 && pixmap.pixmap == None; ++attempt) {
      if (redirected_->window() != win && !redirected_->follow(win, why)) return false;
      if (!redirected_->wait_repainted(why)) return false;
      ErrorTrap trap(d);
      const Pixmap named = XCompositeNameWindowPixmap(d, win);
      // The size's reply comes after any error of the naming: one round trip
      // for both.
      Window root = None;
      int px = 0;
      int py = 0;
      unsigned border = 0;
      if (XGetGeometry(d, named, &root, &px, &py, &shape.width, &shape.height, &border, &shape.depth) &&
          !trap.failed_by_reply()) {
        pixmap.pixmap = named;
      } else {
        why = "无法取得窗口 " + hex_id(win) + " 的离屏缓冲 (XCompositeNameWindowPixmap: " + trap.describe() + ")";
        XFreePixmap(d, named);  // in case the naming went through; an error here is the trap's
        trap.failed();
        if (!shown(win, why)) return false;  // gone or hidden: nothing kept is stale
        redirected_->let_go();
      }
    }
    if (pixmap.pixmap == None) return false;
    if (shape.width == 0 || shape.height == 0) {
      why = "窗口 " + hex_id(win) + " 的大小为 0";
      return false;
    }
    shape.visual = visual_;
    return true;
  }

  // Whether the window is there and shown, keeping its visual; says why not.
  bool shown(Window win, std::string& why) {
    Display* d = display_.get();
    XWindowAttributes attrs{};
    ErrorTrap trap(d);
    if (!XGetWindowAttributes(d, win, &attrs) || trap.failed_by_reply()) {
      why = "窗口 " + hex_id(win) + " 已不存在 (" + trap.describe() + ")";
      return false;
    }
    if (attrs.map_state != IsViewable) {
      why = "窗口 " + hex_id(win) + " 没有显示（最小化或隐藏）";
      return false;
    }
    visual_ = attrs.visual;
    return true;
  }

  // Whether a shown top-level window stacked above the game's covers any of
  // `areas` (screen coordinates).
  bool covered_above(Window game, const std::vector<ScreenRect>& areas) {
    Display* d = display_.get();
    ErrorTrap trap(d);
    const Window root = DefaultRootWindow(d);
    Window top = game;
    for (;;) {  // the game's top-level ancestor: its frame under a window manager
      Window r = None, parent = None;
      Window* kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(d, top, &r, &parent, &kids, &n)) return false;
      if (kids) XFree(kids);
      if (parent == root || parent == None) break;
      top = parent;
    }
    Window r = None, parent = None;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &r, &parent, &kids, &n)) return false;
    std::unique_ptr<Window, XFreeDeleter> owned(kids);
    bool above = false;
    for (unsigned i = 0; i < n; ++i) {  // bottom of the stacking order first
      if (kids[i] == top) {
        above = true;
        continue;
      }
      XWindowAttributes a{};
      if (!above || !XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
      const int w = a.width + 2 * a.border_width, h = a.height + 2 * a.border_width;
      for (const ScreenRect& area : areas) {
        if (a.x < area.left + area.width && area.left < a.x + w && a.y < area.top + area.height && area.top < a.y + h)
          return true;
      }
    }
    trap.failed();
    return false;
  }

  // One walk for both titles: the first window of each, "Endfield" first.
  std::optional<Window> find_locked() {
    // A window closed since the last look is forgotten before the walk, in
    // case its id has been given to the window found now.
    redirected_->sync();
    std::optional<Window> found[std::size(kGameTitles)];
    find_titled(DefaultRootWindow(display_.get()), found);
    for (const auto& w : found) {
      if (w) return *w;
    }
    return std::nullopt;
  }

  std::optional<std::string> title_of(Window w) { return window_title(display_.get(), w); }

  // Depth first, top of the stacking order first; frames are searched too,
  // so a client reparented by a window manager is found as well. Stops once
  // the first title is found.
  void find_titled(Window w, std::optional<Window> (&found)[std::size(kGameTitles)]) {
    Display* d = display_.get();
    if (w != DefaultRootWindow(d)) {
      if (const auto t = title_of(w)) {
        for (std::size_t i = 0; i < std::size(kGameTitles); ++i) {
          if (!found[i] && *t == kGameTitles[i]) found[i] = w;
        }
      }
    }
    ErrorTrap trap(d);
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    std::unique_ptr<Window, XFreeDeleter> owned(children);
    for (unsigned i = count; i-- > 0 && !found[0];) find_titled(children[i], found);
  }

  std::mutex mutex_;
  DisplayPtr display_;
  // Both use display_ and go before it.
  std::optional<RedirectedWindow> redirected_;
  std::optional<ImageReader> reader_;
  // RedirectedWindow::follows() at the last capture that was read, and the
  // visual of the window then followed.
  unsigned long captured_follows_ = 0;
  const Visual* visual_ = nullptr;
};

}  // namespace

std::unique_ptr<WindowAccess> make_window_access(const std::string& display) {
  return std::make_unique<X11WindowAccess>(display);
}

}  // namespace veltrane::x11
