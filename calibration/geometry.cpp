#include "calibration/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "config/calibration_layout.hpp"

namespace veltrane {

int floor_div(int numerator, int denominator) {
  int q = numerator / denominator;
  if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) --q;
  return q;
}

ScreenRect effective_primary(const ScreenRect& virtual_screen, const ScreenRect& primary) {
  if (primary.width <= 0 || primary.height <= 0) return virtual_screen;
  return primary;
}

PixelSize fit_picture(PixelSize picture, int max_width, int max_height) {
  if (picture.width <= max_width && picture.height <= max_height) return picture;
  const double scale = std::min(static_cast<double>(max_width) / picture.width,
                                static_cast<double>(max_height) / picture.height);
  auto side = [scale](int length, int limit) {
    const int scaled = static_cast<int>(std::lround(length * scale));
    return std::clamp(scaled, 1, limit);
  };
  return {side(picture.width, max_width), side(picture.height, max_height)};
}

ScreenPoint centre_on(const ScreenRect& monitor, PixelSize picture) {
  return {monitor.left + floor_div(monitor.width - picture.width, 2),
          monitor.top + floor_div(monitor.height - picture.height, 2)};
}

ScreenRect span_rect(ScreenPoint a, ScreenPoint b) {
  const int x1 = std::min(a.x, b.x);
  const int y1 = std::min(a.y, b.y);
  return {x1, y1, std::max(a.x, b.x) - x1, std::max(a.y, b.y) - y1};
}

std::optional<ScreenRect> selection_result(ScreenPoint press, ScreenPoint release, const ScreenRect& virtual_screen) {
  ScreenRect r = span_rect(press, release);
  if (r.width <= kMinSelectionSide || r.height <= kMinSelectionSide) return std::nullopt;
  r.left += virtual_screen.left;
  r.top += virtual_screen.top;
  return r;
}

nlohmann::ordered_json cell_size_value(const ScreenRect& selection) {
  return size_json(selection.width, selection.height);
}

nlohmann::ordered_json ocr_region_value(const ScreenRect& selection, ScreenPoint game_origin) {
  return ocr_region_json(selection.left - game_origin.x, selection.top - game_origin.y, selection.width,
                         selection.height);
}

nlohmann::ordered_json lock_value(ScreenPoint pick, ScreenPoint game_origin) {
  return lock_json(pick.x - game_origin.x, pick.y - game_origin.y);
}

GridCalibration grid_value(ScreenPoint p11, ScreenPoint p12, ScreenPoint p21, ScreenPoint game_origin) {
  return grid_json({.p11_x = p11.x,
                    .p11_y = p11.y,
                    .p12_x = p12.x,
                    .p12_y = p12.y,
                    .rx = p11.x - game_origin.x,
                    .ry = p11.y - game_origin.y,
                    .rdx = p12.x - p11.x,
                    .rdy = p21.y - p11.y});
}

namespace {

namespace member = calibration_member;

std::string point_text(long long x, long long y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }

std::string size_text(long long w, long long h) { return std::to_string(w) + "×" + std::to_string(h); }

// A value in the shape its step writes, in the step's own words; any other
// value as its JSON text.
std::string value_text(const std::string& name, const nlohmann::ordered_json& v) {
  if (v.is_null()) return "未设置";
  if (const auto n = written_numbers(name, v)) {
    const auto& x = *n;
    if (name == member::kCellSize) return size_text(x[0], x[1]);
    if (name == member::kOcrRegion) return point_text(x[0], x[1]) + "/" + size_text(x[2], x[3]);
    if (name == member::kLock) return point_text(x[0], x[1]);
    if (name == member::kGrid) return point_text(x[0], x[1]) + "/" + std::to_string(x[2]) + "/" + std::to_string(x[3]);
  }
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string step_name(const std::string& name) {
  if (name == member::kCellSize) return "基质框选";
  if (name == member::kOcrRegion) return "识别区校准";
  if (name == member::kGrid) return "网格校准";
  if (name == member::kLock) return "锁定键校准";
  return name;
}

}  // namespace

std::string calibration_change_line(const std::string& member, const nlohmann::ordered_json& old_value,
                                    const nlohmann::ordered_json& new_value) {
  return step_name(member) + ": " + value_text(member, old_value) + " → " + value_text(member, new_value);
}

}  // namespace veltrane
