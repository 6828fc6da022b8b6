#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/win32/win32_core.hpp"
#include "util/log.hpp"

#ifndef PW_RENDERFULLCONTENT
#define PW_RENDERFULLCONTENT 0x00000002
#endif

namespace veltrane::win32 {

namespace {

HWND as_hwnd(WindowId w) { return reinterpret_cast<HWND>(w); }

// "Endfield", then the Chinese client's "终末地".
constexpr const wchar_t* kGameTitles[] = {L"Endfield", L"\u7EC8\u672B\u5730"};

// Releases what one capture obtained, in the order bitmap, memory device
// context, window device context, whatever step failed.
struct CaptureHandles {
  HWND window = nullptr;
  HDC window_dc = nullptr;
  HDC memory_dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;

  ~CaptureHandles() {
    // A bitmap still selected into a device context cannot be deleted: put
    // the memory context's own bitmap back first, or every capture would
    // leak its bitmap.
    if (memory_dc && previous) SelectObject(memory_dc, previous);
    if (bitmap) DeleteObject(bitmap);
    if (memory_dc) DeleteDC(memory_dc);
    if (window_dc) ReleaseDC(window, window_dc);
  }
};

std::mutex capture_way_mutex;
std::string capture_way;
constexpr const char* kPrintWindowWay = "PrintWindow";
constexpr const char* kScreenWay = "屏幕像素";

struct RegionHandle {
  HRGN region = nullptr;
  ~RegionHandle() {
    if (region) DeleteObject(region);
  }
};

void set_capture_way(const char* way) {
  std::lock_guard lock(capture_way_mutex);
  capture_way = way;
}

}  // namespace

std::string last_capture_way() {
  std::lock_guard lock(capture_way_mutex);
  return capture_way;
}

WindowFacts window_facts(WindowId window) {
  WindowFacts facts;
  HWND w = as_hwnd(window);
  if (!window || !IsWindow(w)) return facts;
  facts.exists = true;
  facts.minimised = IsIconic(w) != FALSE;
  RECT client{};
  if (GetClientRect(w, &client)) {
    facts.client_width = int(client.right - client.left);
    facts.client_height = int(client.bottom - client.top);
  }
  // Both functions are looked up at run time: GetDpiForWindow needs Windows
  // 10 1607, GetDpiForMonitor Windows 8.1.
  using WindowDpi = UINT(WINAPI*)(HWND);
  using MonitorDpi = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const WindowDpi window_dpi = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<WindowDpi>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")))
                  : nullptr;
  }();
  static const MonitorDpi monitor_dpi = [] {
    HMODULE shcore = LoadLibraryW(L"shcore.dll");
    return shcore ? reinterpret_cast<MonitorDpi>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                  : nullptr;
  }();
  if (window_dpi && monitor_dpi) {
    const UINT drawn = window_dpi(w);
    UINT shown_x = 0, shown_y = 0;
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    HMONITOR monitor = MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST);
    if (drawn != 0 && monitor && SUCCEEDED(monitor_dpi(monitor, kEffectiveDpi, &shown_x, &shown_y)) &&
        shown_x != 0 && drawn != shown_x) {
      facts.bitmap_scaled = "游戏按 " + std::to_string(drawn) + " DPI 绘制，显示器为 " + std::to_string(shown_x) +
                            " DPI（" + std::to_string(shown_x * 100 / 96) + "%）";
    }
  }
  return facts;
}

PointTarget click_target(WindowId game, Point p) {
  PointTarget target;
  HWND g = as_hwnd(game);
  if (!game || !IsWindow(g)) return target;  // no_game
  if (IsIconic(g) || !IsWindowVisible(g)) {
    target.kind = PointTarget::Kind::minimised;
    return target;
  }
  RECT client{};
  POINT corner{0, 0};
  if (!GetClientRect(g, &client) || !ClientToScreen(g, &corner)) return target;  // gone meanwhile
  const POINT pt{p.x, p.y};
  if (p.x < corner.x || p.y < corner.y || p.x >= corner.x + client.right || p.y >= corner.y + client.bottom ||
      !MonitorFromPoint(pt, MONITOR_DEFAULTTONULL)) {
    target.kind = PointTarget::Kind::outside;
    return target;
  }
  HWND hit = WindowFromPoint(pt);
  if (!hit) {
    target.kind = PointTarget::Kind::outside;
    return target;
  }
  HWND root = GetAncestor(hit, GA_ROOT);
  if (!root) root = hit;
  if (root == g) {
    target.kind = PointTarget::Kind::game;
    return target;
  }
  target.kind = PointTarget::Kind::covered;
  wchar_t title[512] = {};
  const int n = GetWindowTextW(root, title, int(std::size(title)));
  target.cover_title = wide_to_utf8(std::wstring(title, std::size_t(n > 0 ? n : 0)));
  DWORD pid = 0;
  GetWindowThreadProcessId(root, &pid);
  target.cover_is_ours = pid != 0 && pid == GetCurrentProcessId();
  return target;
}

std::optional<WindowId> find_game_window() {
  for (const wchar_t* title : kGameTitles) {
    if (HWND w = FindWindowW(nullptr, title)) return reinterpret_cast<WindowId>(w);
  }
  log::debug("win32", "no window titled Endfield or 终末地");
  return std::nullopt;
}

bool dwm_frame_bounds(WindowId window, Rect& bounds) {
  using Query = HRESULT(WINAPI*)(HWND, DWORD, PVOID, DWORD);
  static const Query query = [] {
    HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return dwm ? reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmGetWindowAttribute")))
               : nullptr;
  }();
  if (!query) {
    log::debug("win32", "DwmGetWindowAttribute is not available");
    return false;
  }
  constexpr DWORD kExtendedFrameBounds = 9;  // DWMWA_EXTENDED_FRAME_BOUNDS
  RECT r{};
  if (const HRESULT result = query(as_hwnd(window), kExtendedFrameBounds, &r, sizeof r); FAILED(result)) {
    log::debug("win32", "DwmGetWindowAttribute failed (HRESULT " + std::to_string(static_cast<unsigned long>(result)) + ")");
    return false;
  }
  bounds = {int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
  return true;
}

std::optional<Point> window_origin(WindowId window, FrameBoundsQuery query) {
  if (!window || !IsWindow(as_hwnd(window))) {
    log::warning("win32", "origin: the window is gone");
    return std::nullopt;
  }
  Rect bounds;
  if (query && query(window, bounds)) return Point{bounds.left, bounds.top};
  // Without DWM the frame bounds are the window rectangle.
  RECT r{};
  if (!GetWindowRect(as_hwnd(window), &r)) {
    log::warning("win32", with_last_error("origin: GetWindowRect failed"));
    return std::nullopt;
  }
  return Point{int(r.left), int(r.top)};
}

std::optional<Point> game_origin(FrameBoundsQuery query) {
  // The same lookup as find_game_window, so both name the same window.
  const auto window = find_game_window();
  if (!window) return std::nullopt;
  return window_origin(*window, query);
}

BgraCapture capture_client_bgra(WindowId window) {
  // Each failed step names itself in the log; the capture is then empty.
  auto failed = [](const char* step) {
    log::warning("win32", with_last_error(std::string("capture: ") + step + " failed"));
    return BgraCapture{};
  };
  if (!window) {
    log::warning("win32", "capture: no window to capture");
    return {};
  }
  CaptureHandles h;
  h.window = as_hwnd(window);
  RECT client{};
  if (!GetClientRect(h.window, &client)) return failed("GetClientRect");
  const int width = int(client.right - client.left);
  const int height = int(client.bottom - client.top);
  if (width <= 0 || height <= 0) {
    log::warning("win32", "capture: the client area is empty (" + std::to_string(width) + " x " +
                              std::to_string(height) + ")");
    return {};
  }

  h.window_dc = GetWindowDC(h.window);
  if (!h.window_dc) return failed("GetWindowDC");
  h.memory_dc = CreateCompatibleDC(h.window_dc);
  if (!h.memory_dc) return failed("CreateCompatibleDC");
  h.bitmap = CreateCompatibleBitmap(h.window_dc, width, height);
  if (!h.bitmap) return failed("CreateCompatibleBitmap");
  h.previous = SelectObject(h.memory_dc, h.bitmap);
  if (!h.previous || h.previous == HGDI_ERROR) {
    h.previous = nullptr;
    return failed("SelectObject");
  }
  // The result is not examined: a window that draws nothing leaves the
  // bitmap as it was made (all zero).
  PrintWindow(h.window, h.memory_dc, PW_RENDERFULLCONTENT);

  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
  BgraCapture capture;
  capture.pixels.resize(bytes);
  // Any other count means a pixel format other than 32 bits.
  if (GetBitmapBits(h.bitmap, LONG(bytes), capture.pixels.data()) != LONG(bytes)) return failed("GetBitmapBits");
  const bool nothing_drawn =
      std::all_of(capture.pixels.begin(), capture.pixels.end(), [](std::uint8_t b) { return b == 0; });
  set_capture_way(nothing_drawn ? kScreenWay : kPrintWindowWay);
  if (nothing_drawn) {
    // Wine's PrintWindow asks the window to draw into the caller's device
    // context, which another process cannot reach, so a game window draws
    // nothing there. Its pixels on screen are then the best there is; they are
    // right while nothing covers the window.
    static std::once_flag said;
    std::call_once(said, [] {
      log::warning("win32", "capture: PrintWindow drew nothing; reading the window's pixels on screen instead "
                            "(right only while no other window covers it)");
    });
    HDC client_dc = GetDC(h.window);
    if (!client_dc) return failed("GetDC");
    const BOOL copied = BitBlt(h.memory_dc, 0, 0, width, height, client_dc, 0, 0, SRCCOPY);
    ReleaseDC(h.window, client_dc);
    if (!copied) return failed("BitBlt");
    if (GetBitmapBits(h.bitmap, LONG(bytes), capture.pixels.data()) != LONG(bytes)) return failed("GetBitmapBits");
  }
  capture.width = width;
  capture.height = height;
  return capture;
}

AreasRead capture_client_areas(WindowId window, const std::vector<Rect>& areas, int width, int height,
                               const std::function<void(const BgraPart&)>& take) {
  auto failed = [](const char* step) {
    log::warning("win32", with_last_error(std::string("area capture: ") + step + " failed"));
    return AreasRead::failed;
  };
  if (!window) {
    log::warning("win32", "area capture: no window to capture");
    return AreasRead::failed;
  }
  CaptureHandles h;
  h.window = as_hwnd(window);
  RECT client{};
  if (!GetClientRect(h.window, &client)) return failed("GetClientRect");
  if (int(client.right - client.left) != width || int(client.bottom - client.top) != height || width <= 0 ||
      height <= 0)
    return AreasRead::whole_needed;
  std::vector<Rect> parts;
  for (const Rect& a : areas) {
    const int left = std::max(a.left, 0), top = std::max(a.top, 0);
    const int right = std::min(a.left + std::max(a.width, 0), width);
    const int bottom = std::min(a.top + std::max(a.height, 0), height);
    if (left < right && top < bottom) parts.push_back({left, top, right - left, bottom - top});
  }
  if (parts.empty()) return AreasRead::read;

  // A bitmap as large as the client area, since both ways draw at the
  // window's own coordinates; only the areas' part of it is touched and read.
  h.window_dc = GetDC(h.window);
  if (!h.window_dc) return failed("GetDC");
  h.memory_dc = CreateCompatibleDC(h.window_dc);
  if (!h.memory_dc) return failed("CreateCompatibleDC");
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  h.bitmap = CreateDIBSection(h.window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!h.bitmap || !bits) return failed("CreateDIBSection");
  h.previous = SelectObject(h.memory_dc, h.bitmap);
  if (!h.previous || h.previous == HGDI_ERROR) {
    h.previous = nullptr;
    return failed("SelectObject");
  }
  auto* const pixels = static_cast<std::uint8_t*>(bits);
  const int stride = width * 4;
  const auto row_of = [&](const Rect& r, int y) {
    return pixels + std::size_t(r.top + y) * stride + std::size_t(r.left) * 4;
  };

  if (last_capture_way() == kScreenWay) {
    for (const Rect& r : parts) {
      if (!BitBlt(h.memory_dc, r.left, r.top, r.width, r.height, h.window_dc, r.left, r.top, SRCCOPY))
        return failed("BitBlt");
    }
    GdiFlush();
  } else {
    // PrintWindow draws the whole window; clipped to the areas, what honours
    // the clip (a window that paints itself into the given context) draws
    // only those. Nothing drawn there at all: as for the whole capture, the
    // way must change, which a whole capture decides.
    for (const Rect& r : parts) {
      for (int y = 0; y < r.height; ++y) std::fill_n(row_of(r, y), std::size_t(r.width) * 4, std::uint8_t{0});
    }
    RegionHandle clip{CreateRectRgn(0, 0, 0, 0)};
    if (!clip.region) return failed("CreateRectRgn");
    for (const Rect& r : parts) {
      RegionHandle one{CreateRectRgn(r.left, r.top, r.left + r.width, r.top + r.height)};
      if (!one.region || CombineRgn(clip.region, clip.region, one.region, RGN_OR) == ERROR) return failed("CombineRgn");
    }
    if (SelectClipRgn(h.memory_dc, clip.region) == ERROR) return failed("SelectClipRgn");
    PrintWindow(h.window, h.memory_dc, PW_RENDERFULLCONTENT);
    GdiFlush();
    bool drawn = false;
    for (const Rect& r : parts) {
      for (int y = 0; y < r.height && !drawn; ++y) {
        const std::uint8_t* row = row_of(r, y);
        drawn = std::any_of(row, row + std::size_t(r.width) * 4, [](std::uint8_t b) { return b != 0; });
      }
    }
    if (!drawn) return AreasRead::whole_needed;
  }
  for (const Rect& r : parts) take(BgraPart{r, row_of(r, 0), stride});
  return AreasRead::read;
}

Rect virtual_screen() {
  return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

namespace {
BOOL CALLBACK find_primary(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info) && (info.dwFlags & MONITORINFOF_PRIMARY)) {
    const RECT& r = info.rcMonitor;
    *reinterpret_cast<std::optional<Rect>*>(out) =
        Rect{int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
    return FALSE;
  }
  return TRUE;
}
}  // namespace

Rect primary_monitor() {
  std::optional<Rect> primary;
  EnumDisplayMonitors(nullptr, nullptr, find_primary, reinterpret_cast<LPARAM>(&primary));
  return primary ? *primary : virtual_screen();
}

std::wstring utf8_to_wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(std::size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

std::string with_last_error(const std::string& what) {
  return what + " (error " + std::to_string(GetLastError()) + ")";
}

std::string wide_to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

}  // namespace veltrane::win32
