// The Win32 backend against real windows, run under Wine (or on Windows).
// A self-contained program: mingw-w64 has no test framework, and the backend
// must build with Win32 and the standard library alone.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/win32_core.hpp"
#include "tests/platform/test_pattern.hpp"

using namespace veltrane::win32;

namespace {

int g_failures = 0;

#define CHECK(cond)                                                    \
  do {                                                                 \
    if (!(cond)) {                                                     \
      std::printf("  FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++g_failures;                                                    \
    }                                                                  \
  } while (0)

#define CHECK_EQ(a, b)                                                                                   \
  do {                                                                                                   \
    const auto va = (a);                                                                                 \
    const auto vb = (b);                                                                                 \
    if (!(va == vb)) {                                                                                   \
      std::printf("  FAILED %s:%d: %s == %s (%s vs %s)\n", __FILE__, __LINE__, #a, #b, show(va).c_str(), \
                  show(vb).c_str());                                                                     \
      ++g_failures;                                                                                      \
    }                                                                                                    \
  } while (0)

std::string show(int v) { return std::to_string(v); }
std::string show(std::size_t v) { return std::to_string(v); }
std::string show(const std::string& v) { return "\"" + v + "\""; }
std::string show(const Point& p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }
std::string show(const std::optional<Point>& p) { return p ? show(*p) : "none"; }
std::string show(const Rect& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + ")";
}

// Pumps this thread's messages until `done` or the time-out.
bool pump_until(const std::function<bool()>& done, int timeout_ms = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    Sleep(5);
  }
  return done();
}

// Sent to a test window of another process: paint the colour in wParam from
// now on, or the pattern for CLR_INVALID.
constexpr UINT kShowMessage = WM_APP + 1;

// What a test window received.
struct Received {
  std::vector<std::string> events;  // "down x y", "up x y", "drag x y", "char c"
};

// A borderless top-level window, as a game in borderless mode is, painting
// the test pattern (or one colour) on WM_PAINT and WM_PRINTCLIENT.
class TestWindow {
 public:
  TestWindow(const std::wstring& title, int x, int y, int width, int height, COLORREF solid = CLR_INVALID,
             bool topmost = false)
      : solid_(solid) {
    static const ATOM cls = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &TestWindow::proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"VeltraneTestWindow";
      wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
      return RegisterClassW(&wc);
    }();
    (void)cls;
    hwnd_ = CreateWindowExW(topmost ? WS_EX_TOPMOST : 0, L"VeltraneTestWindow", title.c_str(), WS_POPUP | WS_VISIBLE,
                            x, y, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    pump_until([] { return false; }, 100);
  }
  ~TestWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
    pump_until([] { return false; }, 20);
  }
  HWND hwnd() const { return hwnd_; }
  WindowId id() const { return reinterpret_cast<WindowId>(hwnd_); }
  Received& received() { return received_; }
  // Paints one colour from now on, or the pattern (CLR_INVALID), at once.
  void repaint_as(COLORREF solid) {
    solid_ = solid;
    InvalidateRect(hwnd_, nullptr, FALSE);
    UpdateWindow(hwnd_);
  }
  void destroy() {
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }

 private:
  void paint(HDC dc) {
    RECT r{};
    GetClientRect(hwnd_, &r);
    const int w = r.right;
    const int h = r.bottom;
    if (w <= 0 || h <= 0) return;
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        pixels[std::size_t(y) * w + x] =
            solid_ != CLR_INVALID
                ? (std::uint32_t(GetRValue(solid_)) << 16 | std::uint32_t(GetGValue(solid_)) << 8 | GetBValue(solid_))
                : veltrane::test::pattern_rgb(x, y);
      }
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, w, h, 0, 0, 0, h, pixels.data(), &info, DIB_RGB_COLORS);
  }

  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    }
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    const int x = short(LOWORD(lp));
    const int y = short(HIWORD(lp));
    switch (msg) {
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        self->hwnd_ = hwnd;
        self->paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
      }
      case WM_PRINTCLIENT:  // Wine's PrintWindow sends WM_PRINT, which asks for this
        self->hwnd_ = hwnd;
        self->paint(reinterpret_cast<HDC>(wp));
        return 0;
      case WM_ERASEBKGND:
        return 1;
      case kShowMessage:  // from another process: repaint_as(wp)
        self->repaint_as(COLORREF(wp));
        return 0;
      case WM_LBUTTONDOWN:
        self->received_.events.push_back("down " + std::to_string(x) + " " + std::to_string(y));
        return 0;
      case WM_LBUTTONUP:
        self->received_.events.push_back("up " + std::to_string(x) + " " + std::to_string(y));
        return 0;
      case WM_MOUSEMOVE:
        if (wp & MK_LBUTTON) self->received_.events.push_back("drag " + std::to_string(x) + " " + std::to_string(y));
        return 0;
      case WM_CHAR:
        self->received_.events.push_back("char " + wide_to_utf8(std::wstring(1, wchar_t(wp))));
        return 0;
      default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
  }

  HWND hwnd_ = nullptr;
  COLORREF solid_;
  Received received_;
};

const std::wstring kEndfield = L"Endfield";
const std::wstring kChinese = L"\u7EC8\u672B\u5730";

int pattern_mismatches(const BgraCapture& c) {
  int bad = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      const auto* p = &c.pixels[(std::size_t(y) * c.width + x) * 4];
      const auto rgb = veltrane::test::pattern_rgb(x, y);
      if (p[2] != (rgb >> 16 & 0xff) || p[1] != (rgb >> 8 & 0xff) || p[0] != (rgb & 0xff)) ++bad;
    }
  }
  return bad;
}

// Whether this runs under Wine, whose PrintWindow cannot draw a window of
// another process.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A test window shown by this program started again ("--window"), so that it
// belongs to another process, as the game's window does.
class OtherProcessWindow {
 public:
  OtherProcessWindow(const std::wstring& title, int x, int y, int width, int height, COLORREF solid) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --window \"" + title + L"\" " + std::to_wstring(x) + L" " +
                           std::to_wstring(y) + L" " + std::to_wstring(width) + L" " + std::to_wstring(height) + L" " +
                           std::to_wstring(solid);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &process_)) return;
    pump_until([&] { return (hwnd_ = FindWindowW(L"VeltraneTestWindow", title.c_str())) != nullptr; }, 10000);
    pump_until([] { return false; }, 200);
  }
  ~OtherProcessWindow() {
    if (!process_.hProcess) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 5000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
    pump_until([] { return false; }, 50);
  }
  OtherProcessWindow(const OtherProcessWindow&) = delete;
  OtherProcessWindow& operator=(const OtherProcessWindow&) = delete;
  WindowId id() const { return reinterpret_cast<WindowId>(hwnd_); }
  void repaint_as(COLORREF solid) { SendMessageW(hwnd_, kShowMessage, WPARAM(solid), 0); }

 private:
  PROCESS_INFORMATION process_{};
  HWND hwnd_ = nullptr;
};

// The "--window TITLE X Y W H COLOUR" side: shows the window until ended.
int show_window_until_ended(char** argv) {
  TestWindow window(utf8_to_wide(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                    std::atoi(argv[6]), COLORREF(std::strtoul(argv[7], nullptr, 10)));
  for (;;) pump_until([] { return false; }, 1000);
}

// What capture_client_areas handed over: where each part lies, and how many
// of its pixels differ from the pattern there.
struct AreasSeen {
  AreasRead read = AreasRead::failed;
  std::vector<Rect> where;
  int mismatches = 0;
};

AreasSeen read_areas(WindowId window, const std::vector<Rect>& areas, int width, int height) {
  AreasSeen seen;
  seen.read = capture_client_areas(window, areas, width, height, [&](const BgraPart& part) {
    seen.where.push_back(part.where);
    for (int y = 0; y < part.where.height; ++y) {
      for (int x = 0; x < part.where.width; ++x) {
        const auto* p = part.pixels + std::size_t(y) * part.stride + std::size_t(x) * 4;
        const auto rgb = veltrane::test::pattern_rgb(part.where.left + x, part.where.top + y);
        if (p[2] != (rgb >> 16 & 0xff) || p[1] != (rgb >> 8 & 0xff) || p[0] != (rgb & 0xff)) ++seen.mismatches;
      }
    }
  });
  return seen;
}

void test_lookup_by_exact_title() {
  struct Case {
    const char* what;
    std::vector<std::wstring> titles;
    int expected;
  };
  const std::vector<Case> cases = {
      {"none", {}, -1},
      // FindWindowW ignores case, so "endfield" would count.
      {"near misses", {L"Endfield 2", L" Endfield", kChinese + L" "}, -1},
      {"Chinese only", {L"Other", kChinese}, 1},
      {"both: Endfield wins", {kChinese, kEndfield}, 1},
      {"both, Endfield made first", {kEndfield, kChinese}, 0},
  };
  for (const auto& c : cases) {
    std::printf(" case %s\n", c.what);
    std::vector<std::unique_ptr<TestWindow>> windows;
    int x = 10;
    for (const auto& t : c.titles) {
      windows.push_back(std::make_unique<TestWindow>(t, x, 30, 120, 80));
      x += 200;
    }
    const auto found = find_game_window();
    const auto origin = game_origin();
    if (c.expected < 0) {
      CHECK(!found);
      CHECK(!origin);
    } else {
      CHECK(found && *found == windows[std::size_t(c.expected)]->id());
      CHECK_EQ(origin, std::optional<Point>(Point{10 + 200 * c.expected, 30}));
    }
  }
}

bool fake_dwm_ok(WindowId, Rect& r) {
  r = {7, 9, 100, 100};
  return true;
}
bool fake_dwm_failing(WindowId, Rect&) { return false; }

void test_origin_falls_back_to_the_window_rectangle() {
  TestWindow game(kEndfield, 100, 80, 300, 200);
  // Wine has no DWM: the real query fails and the window rectangle answers.
  CHECK_EQ(game_origin(), std::optional<Point>(Point{100, 80}));
  CHECK_EQ(game_origin(fake_dwm_failing), std::optional<Point>(Point{100, 80}));
  // Whenever the frame bounds are had, they are the answer.
  CHECK_EQ(game_origin(fake_dwm_ok), std::optional<Point>(Point{7, 9}));
  // Each lookup follows a window that has moved.
  SetWindowPos(game.hwnd(), nullptr, 250, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  pump_until([] { return false; }, 50);
  CHECK_EQ(game_origin(), std::optional<Point>(Point{250, 40}));
  game.destroy();
  CHECK(!game_origin());
  CHECK(!window_origin(0));
}

void test_capture() {
  TestWindow game(kEndfield, 100, 100, 400, 300);
  auto shot = capture_client_bgra(game.id());
  CHECK_EQ(shot.width, 400);
  CHECK_EQ(shot.height, 300);
  CHECK_EQ(shot.pixels.size(), std::size_t(400 * 300 * 4));
  CHECK_EQ(pattern_mismatches(shot), 0);
  {
    // Another window over the game window: the game still renders itself.
    TestWindow cover(L"cover", 200, 150, 200, 150, RGB(255, 0, 255), true);
    shot = capture_client_bgra(game.id());
    CHECK_EQ(shot.width, 400);
    CHECK_EQ(pattern_mismatches(shot), 0);
  }
  // Partly off-screen.
  SetWindowPos(game.hwnd(), nullptr, -150, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  pump_until([] { return false; }, 50);
  shot = capture_client_bgra(game.id());
  CHECK_EQ(shot.width, 400);
  CHECK_EQ(pattern_mismatches(shot), 0);

  // Many captures in a row: every handle is given back each time. Windows
  // counts GDI objects (a bitmap deleted while still selected would stay);
  // Wine reports none, and there the captures must simply keep working.
  const auto gdi_before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  for (int i = 0; i < 100; ++i) shot = capture_client_bgra(game.id());
  const auto gdi_after = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  CHECK(gdi_after <= gdi_before + 2);  // 100 leaked bitmaps would show
  CHECK_EQ(pattern_mismatches(shot), 0);
}

void test_capture_failures() {
  CHECK(capture_client_bgra(0).empty());
  {
    TestWindow zero_wide(kEndfield, 10, 10, 0, 50);
    CHECK(capture_client_bgra(zero_wide.id()).empty());
    TestWindow zero_high(L"other", 10, 10, 50, 0);
    CHECK(capture_client_bgra(zero_high.id()).empty());
  }
  // Closed between the lookup and the capture.
  TestWindow game(kEndfield, 10, 10, 64, 32);
  const auto handle = find_game_window();
  CHECK(handle.has_value());
  game.destroy();
  CHECK(capture_client_bgra(handle.value_or(0)).empty());
}

// A window that turned from one colour to the pattern since the last whole
// capture: each area read is the window's pixels at its place, clamped to the
// client area, both the way PrintWindow reads (a window of this process) and
// the way that takes the pixels on screen (a window of another process, under
// Wine).
void test_capture_areas() {
  struct Case {
    const char* what;
    std::vector<Rect> areas;
    std::vector<Rect> parts;
  };
  const std::vector<Case> cases = {
      {"one area inside", {{40, 30, 120, 90}}, {{40, 30, 120, 90}}},
      {"a cell, a panel and a lock icon",
       {{20, 20, 60, 60}, {200, 40, 180, 200}, {340, 250, 40, 40}},
       {{20, 20, 60, 60}, {200, 40, 180, 200}, {340, 250, 40, 40}}},
      {"partly left of and above the window", {{-50, -30, 120, 80}}, {{0, 0, 70, 50}}},
      {"partly right of and below the window", {{350, 250, 100, 100}}, {{350, 250, 50, 50}}},
      {"wholly outside, or empty", {{400, 0, 20, 20}, {-30, 10, 30, 10}, {10, 10, 0, 5}}, {}},
  };
  const COLORREF grey = RGB(40, 50, 60);
  const auto run = [&](const char* way, WindowId window, const std::function<void(COLORREF)>& repaint_as) {
    repaint_as(grey);
    const auto whole = capture_client_bgra(window);
    CHECK_EQ(whole.width, 400);
    std::printf("  %s: the whole capture took the way %s\n", way, last_capture_way().c_str());
    for (const auto& c : cases) {
      std::printf(" case %s: %s\n", way, c.what);
      repaint_as(grey);
      repaint_as(CLR_INVALID);
      // A window of another process reaches the screen in Wine's own time.
      AreasSeen seen;
      pump_until([&] { return (seen = read_areas(window, c.areas, 400, 300)).mismatches == 0; });
      CHECK(seen.read == AreasRead::read);
      CHECK_EQ(seen.where.size(), c.parts.size());
      for (std::size_t i = 0; i < seen.where.size() && i < c.parts.size(); ++i) CHECK_EQ(seen.where[i], c.parts[i]);
      CHECK_EQ(seen.mismatches, 0);
    }
  };
  {
    TestWindow game(kEndfield, 100, 100, 400, 300, grey);
    run("this process", game.id(), [&](COLORREF c) { game.repaint_as(c); });

    // Many in a row: every handle is given back each time.
    const auto gdi_before = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    for (int i = 0; i < 100; ++i) read_areas(game.id(), {{10, 10, 50, 50}, {300, 200, 80, 80}}, 400, 300);
    CHECK(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) <= gdi_before + 2);

    // The client area no longer the canvas's size: a whole capture decides.
    CHECK(read_areas(game.id(), {{10, 10, 50, 50}}, 401, 300).read == AreasRead::whole_needed);
    CHECK(read_areas(game.id(), {{10, 10, 50, 50}}, 400, 299).read == AreasRead::whole_needed);
  }
  {
    OtherProcessWindow game(kEndfield, 100, 100, 400, 300, grey);
    CHECK(game.id() != 0);
    run("another process", game.id(), [&](COLORREF c) { game.repaint_as(c); });

    // PrintWindow the way in use, taken from a window of this process: under
    // Wine it draws nothing of another process's window, which a whole
    // capture must then read another way.
    TestWindow own(L"own", 600, 100, 100, 100);
    capture_client_bgra(own.id());
    CHECK_EQ(last_capture_way(), std::string("PrintWindow"));
    const AreasSeen seen = read_areas(game.id(), {{10, 10, 50, 50}}, 400, 300);
    CHECK(seen.read == (under_wine() ? AreasRead::whole_needed : AreasRead::read));
    CHECK_EQ(seen.mismatches, 0);
  }
  // Gone, or no window at all.
  TestWindow gone(kEndfield, 10, 10, 64, 32);
  const WindowId id = gone.id();
  gone.destroy();
  CHECK(read_areas(id, {{0, 0, 10, 10}}, 64, 32).read == AreasRead::failed);
  CHECK(read_areas(0, {{0, 0, 10, 10}}, 64, 32).read == AreasRead::failed);
}

const char* kind_name(PointTarget::Kind k) {
  switch (k) {
    case PointTarget::Kind::game: return "game";
    case PointTarget::Kind::covered: return "covered";
    case PointTarget::Kind::minimised: return "minimised";
    case PointTarget::Kind::outside: return "outside";
    case PointTarget::Kind::no_game: return "no_game";
  }
  return "?";
}

// The answer for the point once it is `want` (another process's window shows
// in its own time), or the last answer after three seconds.
PointTarget target_when(WindowId game, Point p, PointTarget::Kind want) {
  PointTarget t;
  pump_until([&] { return (t = click_target(game, p)).kind == want; });
  return t;
}

#define CHECK_KIND(target, want) CHECK_EQ(std::string(kind_name((target).kind)), std::string(kind_name(want)))

void test_click_target() {
  using K = PointTarget::Kind;
  TestWindow game(kEndfield, 100, 100, 500, 400);
  struct Case {
    const char* what;
    Point p;
    K want;
  };
  const std::vector<Case> alone = {
      {"the middle", {350, 300}, K::game},
      {"the first pixel", {100, 100}, K::game},
      {"the last pixel", {599, 499}, K::game},
      {"just right of it", {600, 300}, K::outside},
      {"just above it", {350, 99}, K::outside},
      {"the desktop", {1000, 900}, K::outside},
  };
  for (const auto& c : alone) {
    std::printf(" case %s\n", c.what);
    CHECK_KIND(click_target(game.id(), c.p), c.want);
  }

  {
    std::printf(" case covered in part by another program's window\n");
    OtherProcessWindow cover(L"Notepad", 300, 250, 400, 300, RGB(255, 0, 255));
    const PointTarget under = target_when(game.id(), {320, 270}, K::covered);
    CHECK_KIND(under, K::covered);
    CHECK_EQ(under.cover_title, std::string("Notepad"));
    CHECK(!under.cover_is_ours);
    CHECK_KIND(click_target(game.id(), {150, 150}), K::game);
  }
  CHECK_KIND(target_when(game.id(), {320, 270}, K::game), K::game);
  {
    std::printf(" case covered by a window of this program\n");
    TestWindow own(L"Veltranebeta", 120, 120, 100, 80, RGB(0, 128, 0), true);
    const PointTarget t = click_target(game.id(), {130, 130});
    CHECK_KIND(t, K::covered);
    CHECK_EQ(t.cover_title, std::string("Veltranebeta"));
    CHECK(t.cover_is_ours);
    // A window that lets clicks through is no cover.
    HWND through = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOPMOST, L"VeltraneTestWindow", L"FPS",
                                   WS_POPUP | WS_VISIBLE, 400, 300, 80, 80, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    SetLayeredWindowAttributes(through, 0, 128, LWA_ALPHA);
    pump_until([] { return false; }, 100);
    std::printf(" case a click-through window over it\n");
    CHECK_KIND(click_target(game.id(), {420, 320}), K::game);
    DestroyWindow(through);
  }
  {
    std::printf(" case minimised and restored\n");
    ShowWindow(game.hwnd(), SW_MINIMIZE);
    pump_until([] { return false; }, 50);
    CHECK_KIND(click_target(game.id(), {350, 300}), K::minimised);
    ShowWindow(game.hwnd(), SW_RESTORE);
    pump_until([] { return false; }, 50);
    CHECK_KIND(target_when(game.id(), {350, 300}, K::game), K::game);
  }
  {
    std::printf(" case moved, then partly off the screen\n");
    SetWindowPos(game.hwnd(), nullptr, 600, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pump_until([] { return false; }, 50);
    CHECK_KIND(click_target(game.id(), {150, 150}), K::outside);
    CHECK_KIND(click_target(game.id(), {650, 550}), K::game);
    SetWindowPos(game.hwnd(), nullptr, -200, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pump_until([] { return false; }, 50);
    CHECK_KIND(click_target(game.id(), {-10, 100}), K::outside);
    CHECK_KIND(click_target(game.id(), {10, 100}), K::game);
  }
  {
    std::printf(" case a framed window's title bar\n");
    HWND framed = CreateWindowExW(0, L"VeltraneTestWindow", L"framed", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 100,
                                  300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    pump_until([] { return false; }, 100);
    RECT window{};
    GetWindowRect(framed, &window);
    POINT corner{0, 0};
    ClientToScreen(framed, &corner);
    const WindowId id = reinterpret_cast<WindowId>(framed);
    CHECK(corner.y > window.top);
    CHECK_KIND(click_target(id, {int(corner.x) + 20, (int(window.top) + int(corner.y)) / 2}), K::outside);
    CHECK_KIND(click_target(id, {int(corner.x) + 20, int(corner.y) + 20}), K::game);
    DestroyWindow(framed);
  }
  std::printf(" case no game\n");
  CHECK_KIND(click_target(0, {10, 10}), K::no_game);
  const WindowId gone = game.id();
  game.destroy();
  CHECK_KIND(click_target(gone, {10, 10}), K::no_game);
}

void test_mouse() {
  TestWindow game(kEndfield, 200, 150, 400, 300);
  const auto origin = game_origin();
  CHECK(origin.has_value());
  if (!origin) return;
  Mouse mouse;
  auto& events = game.received().events;

  CHECK(mouse.move_to(origin->x + 37, origin->y + 21));
  CHECK(mouse.press_left());
  CHECK(mouse.release_left());
  pump_until([&] { return events.size() >= 2; });
  CHECK(events.size() >= 2);
  if (events.size() >= 2) {
    CHECK_EQ(events[0], std::string("down 37 21"));
    CHECK_EQ(events[1], std::string("up 37 21"));
  }

  // A drag: press, sixteen moves, release.
  events.clear();
  mouse.move_to(origin->x + 100, origin->y + 250);
  mouse.press_left();
  for (int i = 1; i <= 16; ++i) {
    mouse.move_to(origin->x + 100, origin->y + 250 - i * 10);
    // The pause after each operation; a queue that is not read in between
    // merges the moves into one.
    pump_until([] { return false; }, 10);
  }
  mouse.release_left();
  pump_until([&] { return !events.empty() && events.back().rfind("up", 0) == 0; });
  int drags = 0;
  for (const auto& e : events) drags += e.rfind("drag", 0) == 0;
  CHECK_EQ(drags, 16);
  CHECK(!events.empty() && events.back() == "up 100 90");

  mouse.move_to(500, 400);
  CHECK(mouse.move_by(50, 50));
  POINT p{};
  GetCursorPos(&p);
  CHECK_EQ((Point{int(p.x), int(p.y)}), (Point{550, 450}));
  mouse.move_by(-80, 10);
  GetCursorPos(&p);
  CHECK_EQ((Point{int(p.x), int(p.y)}), (Point{470, 460}));

  // Absolute coordinates map back onto the same pixel at both ends and
  // across a virtual screen that starts left of zero.
  struct Norm {
    int p, origin, size, want;
  };
  for (const auto& n : {Norm{0, 0, 1920, 0}, Norm{1919, 0, 1920, 65502}, Norm{-1920, -1920, 3840, 0},
                        Norm{0, -1920, 3840, 32768}, Norm{3, 0, 7, 28087}}) {
    CHECK_EQ(normalise_absolute(n.p, n.origin, n.size), n.want);
    CHECK_EQ(int((long long)normalise_absolute(n.p, n.origin, n.size) * n.size / 65536 + n.origin), n.p);
  }
}

// Types the keys from another process, this program started again with
// "--send vk:d vk:u ...", so that the hook hears another program's keys.
bool send_keys_from_another_process(const std::vector<std::pair<WORD, bool>>& keys) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --send";
  for (const auto& [vk, down] : keys) command += L" " + std::to_wstring(vk) + (down ? L":d" : L":u");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // Pumped while waiting: the hook thread is separate, but the focused test
  // window lives on this thread.
  pump_until([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, 10000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code == 0;
}

void send_key(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

void test_key_hook() {
  TestWindow focused(L"editor", 0, 0, 200, 100);
  SetForegroundWindow(focused.hwnd());
  SetFocus(focused.hwnd());
  pump_until([] { return false; }, 50);

  std::mutex m;
  std::vector<std::string> typed;
  KeyHook hook;
  CHECK(hook.start([&](const std::string& t) {
    std::lock_guard lock(m);
    typed.push_back(t);
  }));
  CHECK(!hook.start([](const std::string&) {}));

  struct Case {
    const char* what;
    std::vector<std::pair<WORD, bool>> keys;
    std::vector<std::string> want;
    std::string window_gets;
    bool other_process = false;  // typed by another program; else by this one
  };
  const std::vector<Case> cases = {
      {"b", {{'B', true}, {'B', false}}, {"b"}, "char b", true},
      {"left shift+b", {{VK_LSHIFT, true}, {'B', true}, {'B', false}, {VK_LSHIFT, false}}, {"", "B"}, "char B"},
      {"shift+b", {{VK_SHIFT, true}, {'B', true}, {'B', false}, {VK_SHIFT, false}}, {"", "B"}, "char B", true},
      {"caps lock+b",
       {{VK_CAPITAL, true}, {VK_CAPITAL, false}, {'B', true}, {'B', false}, {VK_CAPITAL, true}, {VK_CAPITAL, false}},
       {"", "B", ""},
       "char B",
       true},
      {"b again after caps lock off", {{'B', true}, {'B', false}}, {"b"}, "char b"},
      {"F5", {{VK_F5, true}, {VK_F5, false}}, {""}, ""},
  };
  for (const auto& c : cases) {
    std::printf(" case %s\n", c.what);
    {
      std::lock_guard lock(m);
      typed.clear();
    }
    focused.received().events.clear();
    if (c.other_process) {
      CHECK(send_keys_from_another_process(c.keys));
    } else {
      for (const auto& [vk, down] : c.keys) send_key(vk, down);
    }
    pump_until([&] {
      std::lock_guard lock(m);
      return typed.size() >= c.want.size() && (c.window_gets.empty() || !focused.received().events.empty());
    });
    std::lock_guard lock(m);
    CHECK_EQ(typed.size(), c.want.size());
    for (std::size_t i = 0; i < typed.size() && i < c.want.size(); ++i) CHECK_EQ(typed[i], c.want[i]);
    if (!c.window_gets.empty()) {
      CHECK(!focused.received().events.empty() && focused.received().events.back() == c.window_gets);
    }
  }
}

// The screen size given on the command line (the Xvfb screen that the Wine
// test script starts), when one is given.
std::optional<std::pair<int, int>> g_screen;

void test_monitors_and_process() {
  if (g_screen) {
    CHECK_EQ(virtual_screen(), (Rect{0, 0, g_screen->first, g_screen->second}));
    CHECK_EQ(primary_monitor(), (Rect{0, 0, g_screen->first, g_screen->second}));
  } else {
    const Rect all = virtual_screen();
    const Rect primary = primary_monitor();
    CHECK(primary.width > 0 && primary.height > 0);
    CHECK(primary.left >= all.left && primary.left + primary.width <= all.left + all.width);
  }
  make_dpi_aware();  // refused (already aware) under Wine: silent
  set_app_user_model_id("tamsorin.veltrane.v17");
  std::printf("  is_admin: %d\n", int(is_admin()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--send") {
    for (int i = 2; i < argc; ++i) {
      const std::string key = argv[i];
      send_key(WORD(std::atoi(key.c_str())), key.back() == 'd');
    }
    return 0;
  }
  if (argc == 8 && std::string(argv[1]) == "--window") return show_window_until_ended(argv);
  if (argc == 3) g_screen = std::pair{std::atoi(argv[1]), std::atoi(argv[2])};
  const struct {
    const char* name;
    void (*run)();
  } tests[] = {
      {"lookup by exact title", test_lookup_by_exact_title},
      {"origin falls back to the window rectangle", test_origin_falls_back_to_the_window_rectangle},
      {"capture", test_capture},
      {"capture failures", test_capture_failures},
      {"capture of areas", test_capture_areas},
      {"what a click would reach", test_click_target},
      {"mouse", test_mouse},
      {"key hook", test_key_hook},
      {"monitors and process", test_monitors_and_process},
  };
  for (const auto& t : tests) {
    const int before = g_failures;
    std::printf("[ RUN  ] %s\n", t.name);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    t.run();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("[ %s ] %s (%lld ms)\n", g_failures == before ? " OK " : "FAIL", t.name, (long long)ms.count());
    std::fflush(stdout);
  }
  std::printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
