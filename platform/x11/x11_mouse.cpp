#include "platform/x11/x11_backend.hpp"
#include <X11/extensions/XTest.h>

#include <mutex>

#include "platform/x11/x11_connection.hpp"
#include "util/log.hpp"

namespace veltrane::x11 {

namespace {

class X11Mouse final : public MouseInjector {
 public:
  explicit X11Mouse(const std::string& name) : display_(open_display(name)) {
    if (!display_) throw PlatformError(cannot_open_display(name));
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    xtest_ = XTestQueryExtension(display_.get(), &event_base, &error_base, &major, &minor);
  }

  void move_to(int x, int y) override {
    std::lock_guard lock(mutex_);
    inject("移动鼠标", [&](Display* d) { return XTestFakeMotionEvent(d, -1, x, y, CurrentTime); });
  }

  // An absolute move from where the pointer is: relative motion would be
  // scaled by the server's pointer acceleration.
  void move_by(int dx, int dy) override {
    std::lock_guard lock(mutex_);
    Display* d = display_.get();
    Window root = None;
    Window child = None;
    int root_x = 0;
    int root_y = 0;
    int win_x = 0;
    int win_y = 0;
    unsigned mask = 0;
    ErrorTrap trap(d);
    if (!XQueryPointer(d, DefaultRootWindow(d), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask) ||
        trap.failed())
      fail("无法读取鼠标位置", trap.describe());
    inject("移动鼠标",
           [&](Display* dd) { return XTestFakeMotionEvent(dd, -1, root_x + dx, root_y + dy, CurrentTime); });
  }

  void press_left() override {
    std::lock_guard lock(mutex_);
    inject("按下鼠标左键", [](Display* d) { return XTestFakeButtonEvent(d, 1, True, CurrentTime); });
  }

  void release_left() override {
    std::lock_guard lock(mutex_);
    inject("松开鼠标左键", [](Display* d) { return XTestFakeButtonEvent(d, 1, False, CurrentTime); });
  }

 private:
  template <class Send>
  void inject(const char* what, Send send) {
    if (!xtest_) fail(std::string("无法") + what + ": X 服务器没有 XTest 扩展", {});
    Display* d = display_.get();
    ErrorTrap trap(d);
    const bool queued = send(d);
    // Flushed at once: unflushed requests wait in Xlib's buffer.
    if (trap.failed()) fail(std::string("无法") + what, trap.describe());
    if (!queued) fail(std::string("无法") + what, "XTest 没有接受事件");
  }

  // The caller gets `what` (the scan shows it); the log gets the detail too.
  [[noreturn]] static void fail(const std::string& what, const std::string& detail) {
    log::error("x11 mouse", detail.empty() ? what : what + ": " + detail);
    throw PlatformError(what);
  }

  std::mutex mutex_;
  DisplayPtr display_;
  bool xtest_ = false;
};

}  // namespace

std::unique_ptr<MouseInjector> make_mouse(const std::string& display) { return std::make_unique<X11Mouse>(display); }

}  // namespace veltrane::x11
