#pragma once
// The basic value types that the game-window code, the calibration and the
// platform backends share: images, screen points and rectangles, and window
// handles. No OS type and no toolkit type appears here.
#include <cstdint>

#include <opencv2/core/mat.hpp>

namespace veltrane {

// 8-bit, 3-channel image, rows by columns, blue-green-red (CV_8UC3).
using BgrImage = cv::Mat;

// 8-bit, 1-channel image, rows by columns (CV_8UC1): the attribute panel in
// the form the OCR engine reads.
using GreyImage = cv::Mat;

struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

struct ScreenRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Opaque handle of a top-level window (HWND on Windows, XID on X11).
struct WindowHandle {
  std::uintptr_t value = 0;
  friend bool operator==(const WindowHandle&, const WindowHandle&) = default;
};

}  // namespace veltrane
