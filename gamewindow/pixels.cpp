#include "gamewindow/pixels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace veltrane {
namespace {

constexpr double kGoldStripStart = 0.7;
constexpr double kGoldShare = 0.05;
const cv::Scalar kGoldLow(15, 100, 100);
const cv::Scalar kGoldHigh(35, 255, 255);
constexpr int kLockHalfWindow = 20;
constexpr double kBrightLevel = 200;
constexpr double kLockedBrightShare = 0.2;
constexpr double kPanelScale = 1.5;

// Truncation toward zero of a coordinate given as a real; nothing for NaN.
// Values far outside any image are held at a bound that still clamps to the
// same edge, so the conversion never overflows.
bool truncate_coordinate(double value, long long& out) {
  if (std::isnan(value)) return false;
  constexpr double kFar = 1e15;
  out = static_cast<long long>(std::clamp(value, -kFar, kFar));
  return true;
}

bool is_bgr(const BgrImage& image) { return !image.empty() && image.type() == CV_8UC3; }

}  // namespace

BgrImage clamped_cut(const BgrImage& image, long long row0, long long row1, long long col0, long long col1) {
  const long long rows = image.rows;
  const long long cols = image.cols;
  row0 = std::clamp(row0, 0LL, rows);
  row1 = std::clamp(row1, 0LL, rows);
  col0 = std::clamp(col0, 0LL, cols);
  col1 = std::clamp(col1, 0LL, cols);
  if (row1 <= row0 || col1 <= col0) return BgrImage();
  return image(cv::Range(static_cast<int>(row0), static_cast<int>(row1)),
               cv::Range(static_cast<int>(col0), static_cast<int>(col1)));
}

BgrImage crop_cell(const BgrImage& capture, int x, int y, CellSize size) {
  try {
    const long long hw = size.width / 2;
    const long long hh = size.height / 2;
    return clamped_cut(capture, static_cast<long long>(y) - hh, static_cast<long long>(y) + hh,
                       static_cast<long long>(x) - hw, static_cast<long long>(x) + hw);
  } catch (...) {
    return BgrImage();
  }
}

bool is_gold(const BgrImage& cell) {
  try {
    if (!is_bgr(cell)) return false;
    // Computed in double precision: 90 * 0.7 is just below 63, so row 62.
    const auto first_row = static_cast<long long>(cell.rows * kGoldStripStart);
    const BgrImage strip = clamped_cut(cell, first_row, cell.rows, 0, cell.cols);
    if (strip.empty()) return false;
    cv::Mat hsv;
    cv::cvtColor(strip, hsv, cv::COLOR_BGR2HSV);
    cv::Mat mask;
    cv::inRange(hsv, kGoldLow, kGoldHigh, mask);
    const double share = static_cast<double>(cv::countNonZero(mask)) / static_cast<double>(mask.total());
    return share > kGoldShare;
  } catch (...) {
    return false;
  }
}

std::optional<cv::Vec3b> gold_strip_colour(const BgrImage& cell) noexcept {
  try {
    if (!is_bgr(cell)) return std::nullopt;
    const auto first_row = static_cast<long long>(cell.rows * kGoldStripStart);
    const BgrImage strip = clamped_cut(cell, first_row, cell.rows, 0, cell.cols);
    if (strip.empty()) return std::nullopt;
    const cv::Scalar mean = cv::mean(strip);
    return cv::Vec3b(cv::saturate_cast<uchar>(mean[0]), cv::saturate_cast<uchar>(mean[1]),
                     cv::saturate_cast<uchar>(mean[2]));
  } catch (...) {
    return std::nullopt;
  }
}

PictureCheck check_picture(const BgrImage& capture) noexcept {
  constexpr int kStep = 4;
  constexpr int kBlackLevel = 16;
  constexpr int kFlatSpread = 4;
  PictureCheck check;
  if (!is_bgr(capture)) return check;
  const cv::Vec3b first = capture.at<cv::Vec3b>(0, 0);
  check.colour = first;
  bool black = true, flat = true;
  for (int y = 0; y < capture.rows && (black || flat); y += kStep) {
    const cv::Vec3b* row = capture.ptr<cv::Vec3b>(y);
    for (int x = 0; x < capture.cols; x += kStep) {
      const cv::Vec3b p = row[x];
      for (int c = 0; c < 3; ++c) {
        if (p[c] > kBlackLevel) black = false;
        if (std::abs(int(p[c]) - int(first[c])) > kFlatSpread) flat = false;
      }
    }
  }
  check.fault = black ? PictureCheck::black : flat ? PictureCheck::flat : PictureCheck::none;
  return check;
}

bool is_already_locked(const BgrImage& capture, double lock_x, double lock_y) {
  try {
    if (!is_bgr(capture)) return false;
    long long lx = 0;
    long long ly = 0;
    if (!truncate_coordinate(lock_x, lx) || !truncate_coordinate(lock_y, ly)) return false;
    const BgrImage window =
        clamped_cut(capture, ly - kLockHalfWindow, ly + kLockHalfWindow, lx - kLockHalfWindow, lx + kLockHalfWindow);
    if (window.empty()) return false;
    cv::Mat grey;
    cv::cvtColor(window, grey, cv::COLOR_BGR2GRAY);
    cv::Mat bright;
    cv::threshold(grey, bright, kBrightLevel, 255, cv::THRESH_BINARY);
    const double share = static_cast<double>(cv::countNonZero(bright)) / static_cast<double>(bright.total());
    return share < kLockedBrightShare;
  } catch (...) {
    return false;
  }
}

namespace {

struct RegionBounds {
  long long x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The OCR region's ends: each summed in double precision first and truncated
// after.
RegionBounds region_bounds(const OcrRegion& region) {
  RegionBounds b;
  if (!truncate_coordinate(region.x, b.x0) || !truncate_coordinate(region.x + region.width, b.x1) ||
      !truncate_coordinate(region.y, b.y0) || !truncate_coordinate(region.y + region.height, b.y1)) {
    throw std::runtime_error("识别区坐标不是数字");
  }
  return b;
}

// The OCR region of the capture, clamped; empty when nothing of it lies in it.
BgrImage region_cut(const BgrImage& capture, const RegionBounds& b) { return clamped_cut(capture, b.y0, b.y1, b.x0, b.x1); }

}  // namespace

GreyImage prepare_panel_grey(const BgrImage& capture, const OcrRegion& region) {
  const RegionBounds bounds = region_bounds(region);
  if (!is_bgr(capture)) {
    throw std::runtime_error(capture.empty() ? "截图为空" : "截图不是 8 位三通道图像");
  }
  const BgrImage cut = region_cut(capture, bounds);
  if (cut.empty()) {
    char what[200];
    std::snprintf(what, sizeof what, "识别区 (%g, %g, %g, %g) 超出 %dx%d 的截图", region.x,
                  region.y, region.width, region.height, capture.cols, capture.rows);
    throw std::runtime_error(what);
  }
  cv::Mat grey;
  cv::cvtColor(cut, grey, cv::COLOR_BGR2GRAY);
  GreyImage enlarged;
  cv::resize(grey, enlarged, cv::Size(), kPanelScale, kPanelScale, cv::INTER_NEAREST);
  return enlarged;
}

BgrImage prepare_panel(const BgrImage& capture, const OcrRegion& region) {
  BgrImage panel;
  cv::cvtColor(prepare_panel_grey(capture, region), panel, cv::COLOR_GRAY2BGR);
  return panel;
}

bool same_in_region(const BgrImage& a, const BgrImage& b, const OcrRegion& region) noexcept {
  try {
    if (!is_bgr(a) || !is_bgr(b) || a.size() != b.size()) return false;
    const RegionBounds bounds = region_bounds(region);
    const BgrImage cut_a = region_cut(a, bounds);
    const BgrImage cut_b = region_cut(b, bounds);
    if (cut_a.empty()) return false;
    cv::Mat differ;
    cv::compare(cut_a.reshape(1), cut_b.reshape(1), differ, cv::CMP_NE);
    return cv::countNonZero(differ) == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace veltrane
