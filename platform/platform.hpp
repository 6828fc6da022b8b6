#pragma once
// The platform services of the operating system this program was built for
// (X11 on Linux, Win32 on Windows).
#include <memory>

#include "platform/ports.hpp"

namespace veltrane {

struct PlatformServices {
  std::unique_ptr<WindowAccess> windows;
  std::unique_ptr<MouseInjector> mouse;
  std::unique_ptr<KeyListener> keys;
  std::unique_ptr<ProcessSetup> process;
  std::unique_ptr<MonitorGeometry> monitors;
};

// Connects to the desktop. Throws PlatformError when it cannot (on X11: no
// display to open).
PlatformServices make_platform_services();

// Call once the toolkit has connected to the desktop. On X11 the backend then
// handles a lost display connection itself: no thread ends the process with
// exit() behind the others' backs, and each of the backend's calls fails as
// a vanished window's would. Nothing to do on Windows.
void take_over_display_loss();

}  // namespace veltrane
