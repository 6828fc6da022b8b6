#include "calibration/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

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

nlohmann::ordered_json matrix_size_value(const ScreenRect& selection) {
  return nlohmann::ordered_json::array({selection.width, selection.height});
}

nlohmann::ordered_json roi_value(const ScreenRect& selection, ScreenPoint game_origin) {
  return nlohmann::ordered_json::array(
      {selection.left - game_origin.x, selection.top - game_origin.y, selection.width, selection.height});
}

nlohmann::ordered_json lock_value(ScreenPoint pick, ScreenPoint game_origin) {
  return nlohmann::ordered_json::array({pick.x - game_origin.x, pick.y - game_origin.y});
}

GridCalibration grid_value(ScreenPoint p11, ScreenPoint p12, ScreenPoint p21, ScreenPoint game_origin) {
  GridCalibration grid = GridCalibration::object();
  grid["p11"] = nlohmann::ordered_json::array({p11.x, p11.y});
  grid["p12"] = nlohmann::ordered_json::array({p12.x, p12.y});
  grid["rx"] = p11.x - game_origin.x;
  grid["ry"] = p11.y - game_origin.y;
  grid["rdx"] = p12.x - p11.x;
  grid["rdy"] = p21.y - p11.y;
  return grid;
}

namespace {

bool all_integers(const nlohmann::ordered_json& array, std::size_t count) {
  if (!array.is_array() || array.size() != count) return false;
  for (const auto& v : array)
    if (!v.is_number_integer()) return false;
  return true;
}

std::string integer(const nlohmann::ordered_json& v) { return std::to_string(v.get<long long>()); }

std::string point_text(const nlohmann::ordered_json& xy) { return "(" + integer(xy[0]) + "," + integer(xy[1]) + ")"; }

std::string size_text(const nlohmann::ordered_json& w, const nlohmann::ordered_json& h) {
  return integer(w) + "×" + integer(h);
}

std::string value_text(const std::string& member, const nlohmann::ordered_json& v) {
  if (v.is_null()) return "未设置";
  if (member == "matrix_size" && all_integers(v, 2)) return size_text(v[0], v[1]);
  if (member == "roi" && all_integers(v, 4)) return point_text(v) + "/" + size_text(v[2], v[3]);
  if (member == "lock" && all_integers(v, 2)) return point_text(v);
  if (member == "grid" && v.is_object()) {
    const auto has = [&v](const char* key) { return v.contains(key) && v[key].is_number_integer(); };
    if (has("rx") && has("ry") && has("rdx") && has("rdy")) {
      return "(" + integer(v["rx"]) + "," + integer(v["ry"]) + ")/" + integer(v["rdx"]) + "/" + integer(v["rdy"]);
    }
  }
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string step_name(const std::string& member) {
  if (member == "matrix_size") return "基质框选";
  if (member == "roi") return "识别区校准";
  if (member == "grid") return "网格校准";
  if (member == "lock") return "锁定键校准";
  return member;
}

}  // namespace

std::string calibration_change_line(const std::string& member, const nlohmann::ordered_json& old_value,
                                    const nlohmann::ordered_json& new_value) {
  return step_name(member) + ": " + value_text(member, old_value) + " → " + value_text(member, new_value);
}

}  // namespace veltrane
