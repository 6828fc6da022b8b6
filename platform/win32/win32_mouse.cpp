#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/win32_core.hpp"
#include "util/log.hpp"

namespace veltrane::win32 {

namespace {

bool send(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.dwFlags = flags;
  if (SendInput(1, &input, sizeof input) != 1) {
    // Blocked input (UIPI: a window of higher integrity has the foreground).
    log::warning("win32", with_last_error("SendInput refused a mouse event"));
    return false;
  }
  return true;
}

}  // namespace

int normalise_absolute(int p, int origin, int size) {
  if (size <= 0) return 0;
  // Rounded up, so that mapping 0..65535 back to pixels lands on `p` itself.
  return int((static_cast<long long>(p - origin) * 65536 + size - 1) / size);
}

bool Mouse::move_to(int x, int y) {
  const Rect screen = virtual_screen();
  return send(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
              normalise_absolute(x, screen.left, screen.width), normalise_absolute(y, screen.top, screen.height));
}

bool Mouse::move_by(int dx, int dy) {
  POINT p{};
  if (!GetCursorPos(&p)) {
    log::warning("win32", with_last_error("GetCursorPos failed"));
    return false;
  }
  return move_to(int(p.x) + dx, int(p.y) + dy);
}

bool Mouse::press_left() { return send(MOUSEEVENTF_LEFTDOWN); }

bool Mouse::release_left() { return send(MOUSEEVENTF_LEFTUP); }

}  // namespace veltrane::win32
