#pragma once
// Helpers of the X11 platform tests: the test's own connection to its server,
// and a comparison of captures with the test windows' pattern.
#include <chrono>
#include <thread>

#include "base/types.hpp"
#include "tests/platform/test_pattern.hpp"
#include "tests/platform/x11_harness.hpp"

// Xlib last: its macros clash with names above.
#include <X11/Xlib.h>

namespace veltrane::test {

// Counts the pixels of `image` that differ from the pattern of window pixel
// (x0 + column, y0 + row).
inline int pattern_mismatches(const BgrImage& image, int x0 = 0, int y0 = 0) {
  int bad = 0;
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) {
      const auto rgb = pattern_rgb(x0 + x, y0 + y);
      const auto px = image.at<cv::Vec3b>(y, x);
      if (px[2] != (rgb >> 16 & 0xff) || px[1] != (rgb >> 8 & 0xff) || px[0] != (rgb & 0xff)) ++bad;
    }
  }
  return bad;
}

// Counts the pixels of `image` that are not 0xRRGGBB `rgb`.
inline int colour_mismatches(const BgrImage& image, std::uint32_t rgb) {
  const cv::Vec3b want(rgb & 0xff, rgb >> 8 & 0xff, rgb >> 16 & 0xff);
  int bad = 0;
  for (int y = 0; y < image.rows; ++y) {
    for (int x = 0; x < image.cols; ++x) bad += image.at<cv::Vec3b>(y, x) != want;
  }
  return bad;
}

// The test's own connection, for moving windows and reading the pointer.
struct TestDisplay {
  explicit TestDisplay(const Xvfb& server) : d(XOpenDisplay(server.name().c_str())) {}
  ~TestDisplay() {
    if (d) XCloseDisplay(d);
  }
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;

  ScreenPoint pointer() const {
    Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {rx, ry};
  }

  bool window_exists(unsigned long id) const {
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSync(d, False);
    XWindowAttributes attrs{};
    const bool exists = XGetWindowAttributes(d, id, &attrs) != 0;
    XSync(d, False);
    XSetErrorHandler(previous);
    return exists;
  }

  // Waits until the server has let go of the window (its client is gone).
  bool wait_gone(unsigned long id, std::chrono::milliseconds timeout = std::chrono::seconds(3)) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (window_exists(id)) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  Display* d;
};

}  // namespace veltrane::test
