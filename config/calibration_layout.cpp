#include "config/calibration_layout.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "util/json_layout.hpp"

namespace veltrane {

namespace member = calibration_member;

ScanConfig ocr_region_json(int x, int y, int width, int height) { return ScanConfig::array({x, y, width, height}); }

ScanConfig grid_json(const GridPixels& g) {
  ScanConfig grid = ScanConfig::object();
  grid["p11"] = ScanConfig::array({g.p11_x, g.p11_y});
  grid["p12"] = ScanConfig::array({g.p12_x, g.p12_y});
  grid["rx"] = g.rx;
  grid["ry"] = g.ry;
  grid["rdx"] = g.rdx;
  grid["rdy"] = g.rdy;
  return grid;
}

ScanConfig lock_json(int x, int y) { return ScanConfig::array({x, y}); }

ScanConfig size_json(int width, int height) { return ScanConfig::array({width, height}); }

void write_calibration(ScanConfig& record, const CalibrationPixels& c) {
  record[member::kOcrRegion] = ocr_region_json(c.ocr_region[0], c.ocr_region[1], c.ocr_region[2], c.ocr_region[3]);
  record[member::kGrid] = grid_json(c.grid);
  record[member::kLock] = lock_json(c.lock[0], c.lock[1]);
  record[member::kCellSize] = size_json(c.cell_size[0], c.cell_size[1]);
  record[member::kGameSize] = size_json(c.game_size[0], c.game_size[1]);
}

std::optional<int> whole_pixel(double value) {
  const double t = std::trunc(value);
  if (!std::isfinite(t) || t < std::numeric_limits<int>::min() || t > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(t);
}

std::string pixel_out_of_range(std::string_view what) { return std::string(what) + " 坐标超出范围"; }

namespace {

// What is wrong with a member, on its way to the member's MemberRead.
class Misshapen : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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

double number_member(const ScanConfig& value, const char* name, const char* key) {
  if (!value.is_object() || !value.contains(key)) {
    throw Misshapen(std::string("配置项 ") + name + " 缺少 " + key);
  }
  double number = 0;
  if (!read_number(value.at(key), number)) {
    throw Misshapen(std::string("配置项 ") + name + "." + key + " 不是数字");
  }
  return number;
}

std::vector<double> number_array(const ScanConfig& value, const char* name, std::size_t size) {
  const Misshapen wrong(std::string("配置项 ") + name + " 应为 " + std::to_string(size) + " 个数字的数组");
  if (!value.is_array() || value.size() != size) throw wrong;
  std::vector<double> out;
  for (const auto& v : value) {
    double number = 0;
    if (!read_number(v, number)) throw wrong;
    out.push_back(number);
  }
  return out;
}

int pixel(double value, const char* name) {
  if (const auto p = whole_pixel(value)) return *p;
  throw Misshapen(pixel_out_of_range(name));
}

SizeInPixels size_member(const ScanConfig& value, const char* name) {
  const auto n = number_array(value, name, 2);
  const int width = pixel(n[0], name);
  return {width, pixel(n[1], name)};
}

const ScanConfig& member_or_null(const ScanConfig& record, const char* key) {
  static const ScanConfig null_value;
  if (record.is_object() && record.contains(key)) return record.at(key);
  return null_value;
}

// Reads one member of the record with `read`; a member of the wrong shape
// gives the description of what is wrong instead of a value.
template <class T, class Read>
MemberRead<T> read_member(const ScanConfig& record, const char* key, Read read) {
  try {
    return {read(member_or_null(record, key)), {}};
  } catch (const Misshapen& wrong) {
    return {std::nullopt, wrong.what()};
  }
}

bool all_integers(const ScanConfig& array, std::size_t count) {
  if (!array.is_array() || array.size() != count) return false;
  for (const auto& v : array)
    if (!v.is_number_integer()) return false;
  return true;
}

}  // namespace

CalibrationRead read_calibration(const ScanConfig& record) {
  CalibrationRead read;
  read.ocr_region = read_member<RegionNumbers>(record, member::kOcrRegion, [](const ScanConfig& v) {
    const auto n = number_array(v, member::kOcrRegion, 4);
    return RegionNumbers{n[0], n[1], n[2], n[3]};
  });
  read.grid = read_member<GridNumbers>(record, member::kGrid, [](const ScanConfig& v) {
    return GridNumbers{number_member(v, member::kGrid, "rx"), number_member(v, member::kGrid, "ry"),
                       number_member(v, member::kGrid, "rdx"), number_member(v, member::kGrid, "rdy")};
  });
  read.lock = read_member<LockPosition>(record, member::kLock, [](const ScanConfig& v) {
    const auto n = number_array(v, member::kLock, 2);
    return LockPosition{n[0], n[1]};
  });
  read.cell_size = read_member<SizeInPixels>(
      record, member::kCellSize, [](const ScanConfig& v) { return size_member(v, member::kCellSize); });
  const auto game_size = read_member<SizeInPixels>(
      record, member::kGameSize, [](const ScanConfig& v) { return size_member(v, member::kGameSize); });
  if (game_size.value && game_size.value->width > 0 && game_size.value->height > 0) read.game_size = game_size.value;
  return read;
}

std::optional<std::vector<long long>> written_numbers(std::string_view name, const ScanConfig& v) {
  const auto numbers = [&v](std::size_t count) -> std::optional<std::vector<long long>> {
    if (!all_integers(v, count)) return std::nullopt;
    std::vector<long long> out;
    for (const auto& n : v) out.push_back(n.get<long long>());
    return out;
  };
  if (name == member::kOcrRegion) return numbers(4);
  if (name == member::kLock || name == member::kCellSize || name == member::kGameSize) return numbers(2);
  if (name == member::kGrid && v.is_object()) {
    std::vector<long long> out;
    for (const char* key : {"rx", "ry", "rdx", "rdy"}) {
      if (!v.contains(key) || !v[key].is_number_integer()) return std::nullopt;
      out.push_back(v[key].get<long long>());
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace veltrane
