#include "platform/x11/x11_backend.hpp"
#include <X11/extensions/Xrandr.h>

#include <mutex>

#include "platform/x11/x11_connection.hpp"
#include "util/log.hpp"

namespace veltrane::x11 {

namespace {

constexpr const char* kLog = "x11 monitors";

class X11Monitors final : public MonitorGeometry {
 public:
  explicit X11Monitors(const std::string& name) : display_(open_display(name)) {
    if (!display_) throw PlatformError(cannot_open_display(name));
    int event_base = 0;
    int error_base = 0;
    randr_ = XRRQueryExtension(display_.get(), &event_base, &error_base);
    if (randr_) {
      int major = 0;
      int minor = 0;
      randr_ = XRRQueryVersion(display_.get(), &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    }
    if (!randr_) log::warning(kLog, "X 服务器没有 RandR 1.5，主显示器按整个屏幕计");
  }

  // Pointer coordinates are root-window coordinates, so the root window is
  // the virtual screen.
  ScreenRect virtual_screen() override {
    std::lock_guard lock(mutex_);
    return root_rect();
  }

  ScreenRect primary_monitor() override {
    std::lock_guard lock(mutex_);
    if (randr_) {
      Display* d = display_.get();
      ErrorTrap trap(d);
      int count = 0;
      XRRMonitorInfo* monitors = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
      const bool failed = trap.failed();
      std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> owned(monitors, XRRFreeMonitors);
      if (failed || !monitors) {
        log::warning(kLog, "无法读取显示器列表 (XRRGetMonitors: " + trap.describe() + ")，主显示器按整个屏幕计");
      } else {
        for (int i = 0; i < count; ++i) {
          if (monitors[i].primary) return {monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
        }
      }
    }
    return root_rect();
  }

 private:
  ScreenRect root_rect() {
    Display* d = display_.get();
    const int screen = DefaultScreen(d);
    return {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
  }

  std::mutex mutex_;
  DisplayPtr display_;
  bool randr_ = false;
};

class X11ProcessSetup final : public ProcessSetup {
 public:
  void make_dpi_aware() override {}
  bool is_admin() override { return true; }
  bool relaunch_elevated() override { return false; }
  void set_app_user_model_id(const std::string&) override {}
};

}  // namespace

std::unique_ptr<MonitorGeometry> make_monitor_geometry(const std::string& display) {
  return std::make_unique<X11Monitors>(display);
}

std::unique_ptr<ProcessSetup> make_process_setup() { return std::make_unique<X11ProcessSetup>(); }

}  // namespace veltrane::x11
