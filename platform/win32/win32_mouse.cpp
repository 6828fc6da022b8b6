#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/win32_core.hpp"

namespace veltrane::win32 {

namespace {

std::string send(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.dwFlags = flags;
  if (SendInput(1, &input, sizeof input) != 1) {
    // Blocked input (UIPI: a window of higher integrity has the foreground).
    return "鼠标输入失败 (SendInput 错误 " + std::to_string(GetLastError()) + ")";
  }
  return {};
}

}  // namespace

int normalise_absolute(int p, int origin, int size) {
  if (size <= 0) return 0;
  // Rounded up, so that mapping 0..65535 back to pixels lands on `p` itself.
  return int((static_cast<long long>(p - origin) * 65536 + size - 1) / size);
}

std::string Mouse::move_to(int x, int y) {
  const Rect screen = virtual_screen();
  return send(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK,
              normalise_absolute(x, screen.left, screen.width), normalise_absolute(y, screen.top, screen.height));
}

std::string Mouse::move_by(int dx, int dy) {
  POINT p{};
  if (!GetCursorPos(&p)) return "GetCursorPos failed (error " + std::to_string(GetLastError()) + ")";
  return move_to(int(p.x) + dx, int(p.y) + dy);
}

std::string Mouse::press_left() { return send(MOUSEEVENTF_LEFTDOWN); }

std::string Mouse::release_left() { return send(MOUSEEVENTF_LEFTUP); }

}  // namespace veltrane::win32
