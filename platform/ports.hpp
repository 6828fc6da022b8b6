#pragma once
// The ports through which the core reaches the operating system. Backends
// (platform/x11, platform/win32) and test fakes implement them; no OS type
// appears here.
//
// Failures: a lookup or a capture answers with nothing; an action whose
// failure must end what its caller is doing (a mouse event, a wait) throws,
// with a description fit for the user's log pane; starting the key listener
// or asking for elevation answers false. Either way a backend writes the
// reason to the program's log (util/log.hpp).
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/types.hpp"

namespace veltrane {

// A failure of a platform facility that must end what its caller is doing
// (a desktop that cannot be reached, a mouse operation that could not be
// injected).
class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest wait a clock takes: far beyond any real use, and small enough
// that a conversion to nanoseconds cannot overflow.
inline constexpr double kMaxWaitSeconds = 9.0e9;

// What every clock checks before it waits: throws std::invalid_argument for a
// negative or NaN wait and std::overflow_error for an infinite one or one
// longer than kMaxWaitSeconds, with a description fit for the log pane.
inline void check_wait(double seconds) {
  if (std::isnan(seconds)) throw std::invalid_argument("等待时间不是数字");
  if (seconds < 0) throw std::invalid_argument("等待时间不能为负: " + std::to_string(seconds));
  if (std::isinf(seconds) || seconds > kMaxWaitSeconds) throw std::overflow_error("等待时间过长");
}

// Waits and time. The scan takes every wait from here, so tests run it on a
// fake clock.
class Clock {
 public:
  virtual ~Clock() = default;
  // Waits `seconds`, after check_wait.
  virtual void sleep(double seconds) = 0;
  // Seconds since an arbitrary fixed point.
  virtual double now() = 0;
  // Waits like sleep, but ends as soon as `stop` is requested, and waits not
  // at all when it already is. Gives false when the wait was cut short. This
  // default serves a clock whose waits take no real time (a test's); a clock
  // that really waits must end its wait at the request.
  virtual bool sleep_unless_stopped(double seconds, const std::stop_token& stop) {
    check_wait(seconds);
    if (stop.stop_requested()) return false;
    sleep(seconds);
    return !stop.stop_requested();
  }
};

// The clock of one scan: every wait, the mouse's pauses among them, ends at
// once when the scan's stop is requested (the stop key, the window's
// closing, the display's loss), so that no speed is waited out after a stop.
class StoppableClock final : public Clock {
 public:
  StoppableClock(std::shared_ptr<Clock> inner, std::stop_token stop)
      : inner_(std::move(inner)), stop_(std::move(stop)) {}
  void sleep(double seconds) override { inner_->sleep_unless_stopped(seconds, stop_); }
  double now() override { return inner_->now(); }

 private:
  std::shared_ptr<Clock> inner_;
  std::stop_token stop_;
};

// The size of a window's client area, in pixels.
struct ClientSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const ClientSize&, const ClientSize&) = default;
};

// What a backend can tell of the game window besides its pixels; each member
// is empty (or false) where the backend cannot tell.
struct GameWindowFacts {
  bool minimised = false;
  std::optional<ClientSize> client_size;
  // The way the last capture was taken ("PrintWindow", "屏幕像素"), where
  // the backend has more than one.
  std::string capture_way;
  // Set when the system draws the game at another scale and stretches it as
  // a bitmap: what the system reports, for the log.
  std::string bitmap_scaled;
};

// What a click at one screen point would reach, asked before each click of a
// scan.
struct ClickTarget {
  enum class Kind {
    game,       // the game window is the window under the point, in its client area
    covered,    // another window lies over the point
    minimised,  // the game window is minimised or not shown
    outside,    // the point lies outside the game's client area, or off the screens
    no_game,    // there is no game window (closed since it was found)
    unknown,    // the backend cannot tell: taken as the game
  };
  Kind kind = Kind::unknown;
  // Kind::covered: the covering window's title (empty when it has none), and
  // whether it belongs to this program (its process).
  std::string cover_title;
  bool cover_is_ours = false;

  // Whether a click there may go: the game, or a backend that cannot tell.
  bool clickable() const { return kind == Kind::game || kind == Kind::unknown; }
};

// The game window, found by its title ("Endfield", else "终末地").
class WindowAccess {
 public:
  virtual ~WindowAccess() = default;
  virtual std::optional<WindowHandle> find_game_window() = 0;
  // The game origin: top-left corner of the window's frame bounds, in screen
  // coordinates; nothing when no game window is listed.
  virtual std::optional<ScreenPoint> game_origin() = 0;
  // A capture as large as the client area, or an empty image on any failure.
  virtual BgrImage capture_window(std::optional<WindowHandle> window) = 0;
  // Brings `areas` (client-area pixels; clamped) of `canvas` up to date with
  // the window, for watching a few regions cheaply while waiting for the
  // game; `canvas` is a capture of the window, or becomes one. The areas are
  // read in the order given. Gives false when the capture fails. By default
  // one whole capture; a backend that can read parts reads only those, into
  // the canvas's own pixels (a caller that keeps a picture clones it), and
  // leaves the rest as it was. A canvas of another size is replaced by a
  // whole capture.
  virtual bool capture_areas(std::optional<WindowHandle> window, const std::vector<ScreenRect>& areas,
                             BgrImage& canvas) {
    (void)areas;
    BgrImage whole = capture_window(window);
    if (whole.empty()) return false;
    canvas = std::move(whole);
    return true;
  }
  // The program has just moved its own windows off these screen areas. What
  // the game showed there is stale until it draws again: a backend that
  // captures from the window's own buffer waits, until the areas are really
  // clear, and has its next capture wait for the game to draw them. A
  // backend that has the window draw itself at each capture has nothing to do.
  virtual void uncovered(const std::vector<ScreenRect>& areas) { (void)areas; }
  // What the backend can tell of `window`; nothing known by default.
  virtual GameWindowFacts facts(WindowHandle window) {
    (void)window;
    return {};
  }
  // What a click at `point` (screen coordinates) would reach, for the game
  // window `game` as find_game_window gave it. The game counts only where
  // the point lies in its client area, on a screen, and the window that
  // would take the click is the game's (or one of its own child windows).
  // Unknown by default: a backend that cannot tell lets the click go.
  virtual ClickTarget target_at(std::optional<WindowHandle> game, ScreenPoint point) {
    (void)game;
    (void)point;
    return {};
  }
};

// Raw synthetic mouse events; MouseInput adds the pause after each.
// Each operation throws PlatformError when the event cannot be injected.
class MouseInjector {
 public:
  virtual ~MouseInjector() = default;
  virtual void move_to(int x, int y) = 0;
  virtual void move_by(int dx, int dy) = 0;
  virtual void press_left() = 0;
  virtual void release_left() = 0;
};

// Every operation returns after a pause of 0.01 s taken from the clock; there
// is no fail-safe. Failures reach the caller as PlatformError.
class MouseInput {
 public:
  static constexpr double kPause = 0.01;

  MouseInput(MouseInjector& injector, Clock& clock) : injector_(injector), clock_(clock) {}

  void click_at(int x, int y) {
    injector_.move_to(x, y);
    injector_.press_left();
    injector_.release_left();
    clock_.sleep(kPause);
  }
  void move_cursor_to(int x, int y) {
    injector_.move_to(x, y);
    clock_.sleep(kPause);
  }
  void press_left() {
    injector_.press_left();
    clock_.sleep(kPause);
  }
  void release_left() {
    injector_.release_left();
    clock_.sleep(kPause);
  }
  void move_cursor_by(int dx, int dy) {
    injector_.move_by(dx, dy);
    clock_.sleep(kPause);
  }

 private:
  MouseInjector& injector_;
  Clock& clock_;
};

// One key press anywhere on the desktop: the text it types (UTF-8), empty when
// it types nothing. The listener hands it over and keeps nothing. (Not called
// KeyPress: Xlib defines that name as a macro.)
struct TypedKey {
  std::string typed;
};

class KeyListener {
 public:
  virtual ~KeyListener() = default;
  // Starts listening on a thread of its own that never keeps the process
  // alive. Gives false when listening cannot start.
  virtual bool start(std::function<void(const TypedKey&)> on_press) = 0;
};

class ProcessSetup {
 public:
  virtual ~ProcessSetup() = default;
  virtual void make_dpi_aware() = 0;
  virtual bool is_admin() = 0;
  // Starts the own executable again with administrator rights; gives false
  // when that could not be asked for.
  virtual bool relaunch_elevated() = 0;
  virtual void set_app_user_model_id(const std::string& id) = 0;
};

class MonitorGeometry {
 public:
  virtual ~MonitorGeometry() = default;
  virtual ScreenRect virtual_screen() = 0;
  // The primary monitor, or the virtual screen when none is reported.
  virtual ScreenRect primary_monitor() = 0;
};

}  // namespace veltrane
