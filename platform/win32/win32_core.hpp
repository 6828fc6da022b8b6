#pragma once
// The Win32 backend's own interface, in plain types: it needs only Win32, the
// standard library and the program's logger, so that it builds with mingw-w64
// on its own. The adapters in win32_services.cpp put it behind the platform
// ports.
//
// Failures: a call that fails answers with nothing (std::nullopt, an empty
// capture, false) and writes why, with the Win32 error code, to the log.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrane::win32 {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Rows top first, pixels of 4 bytes: blue, green, red and an unused byte.
struct BgraCapture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  bool empty() const { return pixels.empty(); }
};

using WindowId = std::uintptr_t;  // an HWND

// FindWindowW by the exact window name "Endfield", else "终末地".
std::optional<WindowId> find_game_window();

// Fills the window's extended frame bounds; false when they cannot be had
// (no DWM, as under Wine: not worth more than a debug line).
using FrameBoundsQuery = bool (*)(WindowId window, Rect& bounds);
// DwmGetWindowAttribute(DWMWA_EXTENDED_FRAME_BOUNDS), loaded at run time.
bool dwm_frame_bounds(WindowId window, Rect& bounds);

// The top-left corner of the window's extended frame bounds; the window
// rectangle's when the frame-bounds query fails (no DWM, as under Wine);
// nothing when the window is gone.
std::optional<Point> window_origin(WindowId window, FrameBoundsQuery query = dwm_frame_bounds);
// The origin of the window that find_game_window finds.
std::optional<Point> game_origin(FrameBoundsQuery query = dwm_frame_bounds);

// The window rendered by PrintWindow into a bitmap as large as its client
// area; empty on any failure, with every handle released on every path.
BgraCapture capture_client_bgra(WindowId window);

// The way capture_client_bgra took its last picture: "PrintWindow", "屏幕像素"
// (the window's pixels on screen), or empty before the first.
std::string last_capture_way();

// What capture_client_areas did.
enum class AreasRead {
  read,          // every area went to the caller
  whole_needed,  // the client area has another size now, or the way in use
                 // drew nothing there: a whole capture must decide
  failed,        // the window is gone or a step failed; the log says why
};

// One area's pixels as capture_client_bgra gives them there: `where` in
// client pixels, rows top first, `stride` bytes apart, 4 bytes a pixel.
struct BgraPart {
  Rect where;
  const std::uint8_t* pixels = nullptr;
  int stride = 0;
};

// Reads only `areas` of the client area, which a canvas of `width` × `height`
// pictures, the way the last whole capture took: by PrintWindow into a device
// context clipped to the areas, or by BitBlt of each area from the window's
// pixels on screen. Each area, clamped to the client area (none that lies
// wholly outside it or is empty), goes to `take`, its pixels valid during
// that call only. Every handle is released on every path.
AreasRead capture_client_areas(WindowId window, const std::vector<Rect>& areas, int width, int height,
                               const std::function<void(const BgraPart&)>& take);

// What Win32 tells of a window for the check before a scan.
struct WindowFacts {
  bool exists = false;
  bool minimised = false;  // IsIconic
  int client_width = 0;
  int client_height = 0;
  // Set when Windows draws the window at one DPI and stretches it as a
  // bitmap to the monitor's (GetDpiForWindow differs from the monitor's
  // effective DPI): both figures, for the log. Empty where either cannot be
  // asked (before Windows 10 1607, or under Wine without them).
  std::string bitmap_scaled;
};
WindowFacts window_facts(WindowId window);

// What a click at a screen point would reach, as the platform port's
// ClickTarget says it.
struct PointTarget {
  enum class Kind { game, covered, minimised, outside, no_game };
  Kind kind = Kind::no_game;
  std::string cover_title;     // covered: the covering top-level window's title
  bool cover_is_ours = false;  // covered: a window of this process
};
// The game window `game` at screen point `p`: gone; minimised (IsIconic) or
// not visible; the point outside its client area (GetClientRect and
// ClientToScreen) or on no monitor; or the window that WindowFromPoint finds
// there, whose root (GetAncestor GA_ROOT) is the game's, or another window
// covering it.
PointTarget click_target(WindowId game, Point p);

// Synthetic mouse input by SendInput. Each call gives false when the event
// could not be injected.
class Mouse {
 public:
  bool move_to(int x, int y);
  // An absolute move from GetCursorPos: relative moves are scaled by the
  // user's pointer speed and acceleration.
  bool move_by(int dx, int dy);
  bool press_left();
  bool release_left();
};

// Absolute SendInput coordinate (0..65535) of screen coordinate `p` on an axis
// of the virtual screen that starts at `origin` and is `size` pixels long.
int normalise_absolute(int p, int origin, int size);

// A WH_KEYBOARD_LL hook on a thread of its own. Every key press goes to the
// callback with the UTF-8 text it types (empty when none) and is passed on
// unchanged. Nothing is kept.
class KeyHook {
 public:
  KeyHook();
  ~KeyHook();
  KeyHook(const KeyHook&) = delete;
  KeyHook& operator=(const KeyHook&) = delete;
  // False when already started or when the hook cannot be installed.
  bool start(std::function<void(const std::string&)> on_press);

  struct State;  // defined beside the hook procedure

 private:
  std::unique_ptr<State> state_;
};

// Process set-up; each call is silent when the system lacks the function.
void make_dpi_aware();
bool is_admin();
bool relaunch_elevated();
void set_app_user_model_id(const std::string& utf8_id);

Rect virtual_screen();
// The primary monitor, or the virtual screen when none is reported.
Rect primary_monitor();

std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);

// "what (error N)" with the calling thread's last Win32 error, for the log.
std::string with_last_error(const std::string& what);

}  // namespace veltrane::win32
