#include "scan/scan_reach.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "scan/scan_calibration.hpp"
#include "scan/scan_text.hpp"

namespace veltrane {

namespace {

bool contains(const ScreenRect& r, ScreenPoint p) {
  return p.x >= r.left && p.x < r.left + r.width && p.y >= r.top && p.y < r.top + r.height;
}

bool meets_drag(const ScreenRect& r, const ScanReach& reach) {
  if (!reach.drag_from || !reach.drag_to) return false;
  const int x = reach.drag_from->x;
  const int y0 = std::min(reach.drag_from->y, reach.drag_to->y);
  const int y1 = std::max(reach.drag_from->y, reach.drag_to->y);
  return x >= r.left && x < r.left + r.width && y1 >= r.top && y0 < r.top + r.height;
}

// The places along one side that the nearest free place can take: where the
// window stands now, the area's edges, and just clear of each thing to avoid
// on either side.
std::vector<int> candidates(int now, int low, int high, const std::vector<int>& avoid, int size) {
  std::vector<int> out = {std::clamp(now, low, high), low, high};
  for (int a : avoid) {
    for (int c : {a - size, a + 1}) {
      if (c >= low && c <= high) out.push_back(c);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

ScanReach scan_reach(const GridNumbers& grid, double lock_x, double lock_y, ScreenPoint origin,
                     std::optional<long long> distance) {
  ScanReach reach;
  for (long long row = 0; row <= kLastRowPosition; ++row) {
    for (int column = 0; column < kCellsPerRow; ++column) {
      const ScreenPoint c = cell_centre(grid, row, column);
      reach.clicks.push_back({{to_pixel(static_cast<double>(origin.x) + c.x, "格子"),
                               to_pixel(static_cast<double>(origin.y) + c.y, "格子")},
                              "格子 " + position_text(row, column)});
    }
  }
  reach.clicks.push_back(
      {{to_pixel(origin.x + lock_x, "锁定"), to_pixel(origin.y + lock_y, "锁定")}, "锁定键"});
  if (distance) {
    const ScreenPoint start = drag_start(grid, origin);
    reach.drag_from = start;
    reach.drag_to = ScreenPoint{start.x, drag_positions(start.y, *distance).back()};
  }
  return reach;
}

std::vector<ScreenRect> rect_minus(const ScreenRect& a, const ScreenRect& b) {
  const int a_right = a.left + a.width, a_bottom = a.top + a.height;
  const int left = std::max(a.left, b.left), right = std::min(a_right, b.left + b.width);
  const int top = std::max(a.top, b.top), bottom = std::min(a_bottom, b.top + b.height);
  if (a.width <= 0 || a.height <= 0) return {};
  if (left >= right || top >= bottom) return {a};
  std::vector<ScreenRect> out;
  if (top > a.top) out.push_back({a.left, a.top, a.width, top - a.top});
  if (bottom < a_bottom) out.push_back({a.left, bottom, a.width, a_bottom - bottom});
  if (left > a.left) out.push_back({a.left, top, left - a.left, bottom - top});
  if (right < a_right) out.push_back({right, top, a_right - right, bottom - top});
  return out;
}

std::optional<std::string> covered_by(const ScreenRect& rect, const ScanReach& reach) {
  for (const auto& target : reach.clicks) {
    if (contains(rect, target.at)) return target.what;
  }
  if (meets_drag(rect, reach)) return std::string("翻页拖动");
  return std::nullopt;
}

std::optional<ScreenPoint> place_clear_of(const ScanReach& reach, const ScreenRect& window,
                                          const std::vector<ScreenRect>& areas) {
  std::vector<int> xs, ys;
  for (const auto& target : reach.clicks) {
    xs.push_back(target.at.x);
    ys.push_back(target.at.y);
  }
  if (reach.drag_from && reach.drag_to) {
    xs.push_back(reach.drag_from->x);
    ys.push_back(std::min(reach.drag_from->y, reach.drag_to->y));
    ys.push_back(std::max(reach.drag_from->y, reach.drag_to->y));
  }
  std::optional<ScreenPoint> best;
  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  for (const ScreenRect& area : areas) {
    const int x_high = std::max(area.left, area.left + area.width - window.width);
    const int y_high = std::max(area.top, area.top + area.height - window.height);
    for (int x : candidates(window.left, area.left, x_high, xs, window.width)) {
      for (int y : candidates(window.top, area.top, y_high, ys, window.height)) {
        const std::int64_t dx = x - window.left, dy = y - window.top;
        const std::int64_t distance = dx * dx + dy * dy;
        if (distance >= best_distance) continue;
        if (covered_by({x, y, window.width, window.height}, reach)) continue;
        best = ScreenPoint{x, y};
        best_distance = distance;
      }
    }
  }
  return best;
}

}  // namespace veltrane
