#include "platform/platform.hpp"
#include "platform/x11/x11_backend.hpp"
#include "platform/x11/x11_connection.hpp"

namespace veltrane {

PlatformServices make_platform_services() {
  PlatformServices services;
  services.windows = x11::make_window_access();
  services.mouse = x11::make_mouse();
  services.keys = x11::make_key_listener();
  services.process = x11::make_process_setup();
  services.monitors = x11::make_monitor_geometry();
  return services;
}

void take_over_display_loss() { x11::take_over_io_errors(); }

}  // namespace veltrane
