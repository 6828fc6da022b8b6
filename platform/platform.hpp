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

}  // namespace veltrane
