#pragma once
// What a click at a screen point would reach, and window titles: plain Xlib
// calls on a display that the caller owns and locks.
#include <optional>
#include <string>

// OpenCV (in the ports) before Xlib, whose macros clash with its names.
#include "platform/ports.hpp"

#include <X11/Xlib.h>

namespace veltrane::x11 {

// The window's title: _NET_WM_NAME (UTF8_STRING) if it has one, else WM_NAME
// through Xutf8TextPropertyToTextList; nothing when it has neither.
std::optional<std::string> window_title(Display* display, Window window);

// The game window `game` as a click at (x, y) on the root window finds it:
// minimised (not viewable, WM_STATE iconic, or _NET_WM_STATE_HIDDEN), the
// point outside its client area or off the screen, or the window the server
// would deliver the click to (the topmost mapped window containing the point,
// override-redirect windows and shapes included, followed down the tree)
// being the game or one of its descendants. Otherwise covered, by the
// top-level window the click would go to: the title of its client window (a
// window manager's frame holds it), and whether it belongs to this process
// (_NET_WM_PID, on this host).
ClickTarget click_target(Display* display, std::optional<Window> game, int x, int y);

}  // namespace veltrane::x11
