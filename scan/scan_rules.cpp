#include "scan/scan_rules.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "config/settings.hpp"
#include "util/json_layout.hpp"
#include "util/text.hpp"

namespace veltrane {

namespace {

// A stored number as a double; integers beyond 64 bits are kept as digits.
bool read_number(const ScanConfig& v, double& out) {
  if (v.is_number()) {
    out = v.get<double>();
    return true;
  }
  if (!is_big_integer(v)) return false;
  out = std::strtod(big_integer_digits(v).c_str(), nullptr);
  return true;
}

double number_member(const ScanConfig& value, const char* member, const char* key) {
  if (!value.is_object() || !value.contains(key)) {
    throw ScanFailure(std::string("配置项 ") + member + " 缺少 " + key);
  }
  double number = 0;
  if (!read_number(value.at(key), number)) {
    throw ScanFailure(std::string("配置项 ") + member + "." + key + " 不是数字");
  }
  return number;
}

std::vector<double> number_array(const ScanConfig& value, const char* member, std::size_t size) {
  const ScanFailure wrong(std::string("配置项 ") + member + " 应为 " + std::to_string(size) + " 个数字的数组");
  if (!value.is_array() || value.size() != size) throw wrong;
  std::vector<double> out;
  for (const auto& v : value) {
    double number = 0;
    if (!read_number(v, number)) throw wrong;
    out.push_back(number);
  }
  return out;
}

const ScanConfig& member_or_null(const ScanConfig& data, const char* key) {
  static const ScanConfig null_value;
  if (data.is_object() && data.contains(key)) return data.at(key);
  return null_value;
}

// Reads one member of the record with `read`; a member of the wrong shape
// gives the description of what is wrong instead of a value.
template <class T, class Read>
CalibrationValue<T> read_member(const ScanConfig& data, const char* key, Read read) {
  try {
    return CalibrationValue<T>::of(read(member_or_null(data, key)));
  } catch (const ScanFailure& failure) {
    return CalibrationValue<T>::failed(failure.what());
  }
}

// The setting's value by its check in the settings table; a text that fails
// it ends the scan with the check's sentence.
double setting_value(const SettingSpec& spec, std::string_view text) {
  const SettingCheck check = check_setting(spec, text);
  if (!check.ok()) throw ScanFailure(check.problem);
  return *check.value;
}

}  // namespace

double parse_speed(std::string_view text) { return setting_value(kSpeedSetting, text); }

long long parse_distance(std::string_view text) {
  return static_cast<long long>(setting_value(kDistanceSetting, text));
}

ScanCalibration::ScanCalibration(const ScanConfig& data)
    : roi_(read_member<OcrRegion>(data, "roi",
                                  [](const ScanConfig& v) {
                                    const auto n = number_array(v, "roi", 4);
                                    return OcrRegion{n[0], n[1], n[2], n[3]};
                                  })),
      grid_(read_member<GridNumbers>(data, "grid",
                                     [](const ScanConfig& v) {
                                       return GridNumbers{number_member(v, "grid", "rx"), number_member(v, "grid", "ry"),
                                                          number_member(v, "grid", "rdx"),
                                                          number_member(v, "grid", "rdy")};
                                     })),
      lock_(read_member<LockPosition>(data, "lock",
                                      [](const ScanConfig& v) {
                                        const auto n = number_array(v, "lock", 2);
                                        return LockPosition{n[0], n[1]};
                                      })),
      matrix_size_(read_member<CellSize>(data, "matrix_size", [](const ScanConfig& v) {
        const auto n = number_array(v, "matrix_size", 2);
        return CellSize{to_pixel(n[0], "matrix_size"), to_pixel(n[1], "matrix_size")};
      })) {}

int to_pixel(double value, const char* what) {
  const double t = std::trunc(value);
  if (!std::isfinite(t) || t < std::numeric_limits<int>::min() || t > std::numeric_limits<int>::max()) {
    throw ScanFailure(std::string(what) + " 坐标超出范围");
  }
  return static_cast<int>(t);
}

ScreenPoint cell_centre(const GridNumbers& grid, long long row, int column) {
  const double place = static_cast<double>(row < kLastRowPosition ? row : kLastRowPosition);
  return {to_pixel(grid.rx + column * grid.rdx, "格子"), to_pixel(grid.ry + place * grid.rdy, "格子")};
}

ScreenPoint drag_start(const GridNumbers& grid, ScreenPoint origin) {
  return {to_pixel(origin.x + grid.rx + kLastRowPosition * grid.rdx, "滑动起点"),
          to_pixel(origin.y + grid.ry + kLastRowPosition * grid.rdy, "滑动起点")};
}

std::vector<int> drag_positions(int sy, long long distance) {
  std::vector<int> ys;
  ys.reserve(kDragMoves);
  for (int s = 0; s < kDragMoves; ++s) {
    const double share = static_cast<double>(s) / 15.0;
    ys.push_back(to_pixel(static_cast<double>(sy) - static_cast<double>(distance) * share, "滑动"));
  }
  return ys;
}

std::string join_lines(const std::vector<OcrLine>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += "，";
    joined += lines[i].text;
  }
  return joined;
}

std::string position_text(long long row, int column) {
  return std::to_string(row + 1) + "-" + std::to_string(column + 1);
}

namespace scan_text {
std::string checking(long long row, int column) { return "--- 检查: " + position_text(row, column) + " ---"; }
std::string recognised(const std::string& cleaned) { return "识别结果: " + cleaned; }
std::string dragging(long long distance) { return "[翻页] 向上滑动 " + std::to_string(distance) + " 像素..."; }
std::string failure(const std::string& description) { return "[异常] " + description; }
std::string panel_unchanged(long long row, int column) {
  return "[警告] " + position_text(row, column) + " 的面板与点击前相同，读到的可能是上一个基质：不点击锁定";
}
std::string lock_unconfirmed(long long row, int column) {
  return "[警告] 锁定未确认: " + position_text(row, column) + " 点击锁定后仍显示未锁定";
}
std::string no_text_summary(long long count) {
  return "[提示] 本次扫描有 " + std::to_string(count) + " 个金色基质未读到词条，游戏面板可能来不及显示，请调大“速度”";
}
std::string record_failed(const std::string& why) { return "[警告] 扫描记录无法写入: " + why; }
std::string record_written(const std::string& file) { return "[系统] 扫描记录: " + file; }
std::string own_window_in_the_way(const std::string& what) {
  return "[错误] 本程序窗口挡住了扫描要点击的位置（" + what + "），且屏幕上没有可移开的地方：请移开窗口后再开始";
}
}  // namespace scan_text

}  // namespace veltrane
