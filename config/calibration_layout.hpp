#pragma once
// The calibration's members of config.json: their names and shapes, how they
// are written and how they are read back, with the bounds of each value and
// the text that says what is wrong with a member. The calibration steps, the
// scan, the record's completeness rule and the practice board all go by this.
//
//   "roi":         [x, y, width, height]   the OCR region, relative to the game's origin
//   "grid":        {"p11": [x, y], "p12": [x, y], "rx": x, "ry": y, "rdx": dx, "rdy": dy}
//                  p11 and p12: the picks on cells (1, 1) and (1, 2) as screen points;
//                  rx, ry: cell (1, 1) relative to the origin; rdx, rdy: the pitches
//   "lock":        [x, y]                  the lock icon's centre, relative to the origin
//   "matrix_size": [width, height]         a cell's size
//   "game_size":   [width, height]         the game window's client size at calibration
//
// Every value is written as whole pixels. A reader takes any JSON number,
// integers too large for 64 bits included (a hand-edited file).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_store.hpp"

namespace veltrane {

// The member names are the file's: the code calls "roi" the OCR region and
// "matrix_size" the cell size.
namespace calibration_member {
inline constexpr const char* kOcrRegion = "roi";
inline constexpr const char* kGrid = "grid";
inline constexpr const char* kLock = "lock";
inline constexpr const char* kCellSize = "matrix_size";
inline constexpr const char* kGameSize = "game_size";
}  // namespace calibration_member

// The members a scan cannot do without, in the order a new record holds
// them. game_size is not among them: records from before it was kept lack it.
inline constexpr std::array<const char*, 4> kRequiredCalibrationMembers{
    calibration_member::kOcrRegion, calibration_member::kGrid, calibration_member::kLock,
    calibration_member::kCellSize};

// Writing, in whole pixels.

struct GridPixels {
  int p11_x = 0, p11_y = 0;  // screen points of the first two picks
  int p12_x = 0, p12_y = 0;
  int rx = 0, ry = 0;  // cell (1, 1) relative to the game's origin
  int rdx = 0, rdy = 0;
};

ScanConfig ocr_region_json(int x, int y, int width, int height);
// An ordered object: p11, p12, rx, ry, rdx, rdy.
ScanConfig grid_json(const GridPixels& grid);
ScanConfig lock_json(int x, int y);
// matrix_size and game_size.
ScanConfig size_json(int width, int height);

// A whole calibration, as the practice board prints it for its size.
struct CalibrationPixels {
  std::array<int, 4> ocr_region{};  // x, y, width, height
  GridPixels grid;
  std::array<int, 2> lock{};
  std::array<int, 2> cell_size{};
  std::array<int, 2> game_size{};
};

// Replaces the five members of `record` whole, each in its place; members
// that are new go last in the order roi, grid, lock, matrix_size, game_size.
// Every other member stays as it is.
void write_calibration(ScanConfig& record, const CalibrationPixels& calibration);

// Reading.

struct GridNumbers {
  double rx = 0, ry = 0, rdx = 0, rdy = 0;
};

struct LockPosition {
  double x = 0, y = 0;
};

struct RegionNumbers {
  double x = 0, y = 0, width = 0, height = 0;
};

struct SizeInPixels {
  int width = 0;
  int height = 0;
  friend bool operator==(const SizeInPixels&, const SizeInPixels&) = default;
};

// One member as read: its value, or, when the member is missing or of
// another shape, what is wrong in words for the log ("配置项 roi 应为 4 个数字
// 的数组").
template <class T>
struct MemberRead {
  std::optional<T> value;
  std::string problem;
};

struct CalibrationRead {
  MemberRead<RegionNumbers> ocr_region;
  MemberRead<GridNumbers> grid;  // rx, ry, rdx and rdy; p11 and p12 are not read
  MemberRead<LockPosition> lock;
  MemberRead<SizeInPixels> cell_size;  // each side truncated towards zero
  // Nothing when absent (a record from before it was kept), of another shape,
  // or not positive on both sides.
  std::optional<SizeInPixels> game_size;
};

CalibrationRead read_calibration(const ScanConfig& record);

// A coordinate as a whole pixel: truncated towards zero; nothing when it is
// not finite or does not fit an int.
std::optional<int> whole_pixel(double value);
// "<what> 坐标超出范围": a coordinate that whole_pixel refuses.
std::string pixel_out_of_range(std::string_view what);

// The member's numbers when it holds whole numbers in the shape a calibration
// writes them (roi: 4; lock, matrix_size, game_size: 2; grid: rx, ry, rdx,
// rdy), for showing a stored value; nothing for any other value or member.
std::optional<std::vector<long long>> written_numbers(std::string_view member, const ScanConfig& value);

}  // namespace veltrane
