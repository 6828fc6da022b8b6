#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string>

#include "config/calibration_layout.hpp"
#include "config/config_store.hpp"

namespace veltrane {
namespace {

ScanConfig record_of(const std::string& text) {
  auto record = parse_config_text(text);
  EXPECT_TRUE(record.has_value()) << text;
  return record.value_or(ScanConfig::object());
}

// A file as an older version left it: its own member order, a member this
// version does not know, and no game_size.
const char* const kOlderFile =
    "{\r\n"
    "    \"speed\": \"0.3\",\r\n"
    "    \"lock\": [1185, 133],\r\n"
    "    \"theme\": {\r\n"
    "        \"dark\": true\r\n"
    "    },\r\n"
    "    \"roi\": [680, 176, 533, 253],\r\n"
    "    \"grid\": {\r\n"
    "        \"p11\": [100, 133],\r\n"
    "        \"rx\": 100,\r\n"
    "        \"ry\": 133,\r\n"
    "        \"rdx\": 60,\r\n"
    "        \"rdy\": 60\r\n"
    "    },\r\n"
    "    \"matrix_size\": [54, 54],\r\n"
    "    \"scroll_pixel_dist\": \"60\"\r\n"
    "}";

TEST(CalibrationLayout, OlderFileReadsWithoutGameSize) {
  const CalibrationRead read = read_calibration(record_of(kOlderFile));
  ASSERT_TRUE(read.ocr_region.value && read.grid.value && read.lock.value && read.cell_size.value);
  EXPECT_EQ(read.ocr_region.value->x, 680);
  EXPECT_EQ(read.ocr_region.value->height, 253);
  EXPECT_EQ(read.grid.value->ry, 133);
  EXPECT_EQ(read.grid.value->rdx, 60);
  EXPECT_EQ(read.lock.value->x, 1185);
  EXPECT_EQ(read.cell_size.value, (SizeInPixels{54, 54}));
  EXPECT_FALSE(read.game_size.has_value()) << "the scan warns once for a record without it";
}

// Writing a calibration into that file and reading the file back: every
// member reads as written, each replaced member keeps its place, the unknown
// member and the settings stay, and game_size goes last.
TEST(CalibrationLayout, WrittenCalibrationReadsBackAndKeepsTheRestOfTheFile) {
  ScanConfig record = record_of(kOlderFile);
  const CalibrationPixels written{.ocr_region = {-20, 30, 400, 200},
                                  .grid = {.p11_x = -1700,
                                           .p11_y = 250,
                                           .p12_x = -1610,
                                           .p12_y = 251,
                                           .rx = 220,
                                           .ry = 210,
                                           .rdx = 90,
                                           .rdy = -95},
                                  .lock = {1778, 7},
                                  .cell_size = {80, 81},
                                  .game_size = {1920, 1080}};
  write_calibration(record, written);
  const std::string text = config_file_text(record);
  EXPECT_EQ(text,
            "{\r\n"
            "    \"speed\": \"0.3\",\r\n"
            "    \"lock\": [\r\n        1778,\r\n        7\r\n    ],\r\n"
            "    \"theme\": {\r\n        \"dark\": true\r\n    },\r\n"
            "    \"roi\": [\r\n        -20,\r\n        30,\r\n        400,\r\n        200\r\n    ],\r\n"
            "    \"grid\": {\r\n"
            "        \"p11\": [\r\n            -1700,\r\n            250\r\n        ],\r\n"
            "        \"p12\": [\r\n            -1610,\r\n            251\r\n        ],\r\n"
            "        \"rx\": 220,\r\n        \"ry\": 210,\r\n        \"rdx\": 90,\r\n        \"rdy\": -95\r\n"
            "    },\r\n"
            "    \"matrix_size\": [\r\n        80,\r\n        81\r\n    ],\r\n"
            "    \"scroll_pixel_dist\": \"60\",\r\n"
            "    \"game_size\": [\r\n        1920,\r\n        1080\r\n    ]\r\n"
            "}");

  const CalibrationRead read = read_calibration(record_of(text));
  ASSERT_TRUE(read.ocr_region.value && read.grid.value && read.lock.value && read.cell_size.value && read.game_size);
  const RegionNumbers& roi = *read.ocr_region.value;
  EXPECT_EQ((std::array<double, 4>{roi.x, roi.y, roi.width, roi.height}), (std::array<double, 4>{-20, 30, 400, 200}));
  const GridNumbers& grid = *read.grid.value;
  EXPECT_EQ((std::array<double, 4>{grid.rx, grid.ry, grid.rdx, grid.rdy}), (std::array<double, 4>{220, 210, 90, -95}));
  EXPECT_EQ(read.lock.value->x, 1778);
  EXPECT_EQ(read.lock.value->y, 7);
  EXPECT_EQ(read.cell_size.value, (SizeInPixels{80, 81}));
  EXPECT_EQ(read.game_size, (SizeInPixels{1920, 1080}));
}

// A member missing or of another shape gives what is wrong with it, in the
// words the scan's log shows, and leaves the other members readable.
TEST(CalibrationLayout, MisshapenMembersSayWhatIsWrong) {
  struct Case {
    const char* members;  // the record's text between the braces
    const char* problem;
  };
  const Case cases[] = {
      {R"("grid": {"rx": 1, "ry": 2, "rdx": 3, "rdy": 4})", "配置项 roi 应为 4 个数字的数组"},
      {R"("roi": [1, 2, 3])", "配置项 roi 应为 4 个数字的数组"},
      {R"("roi": [1, 2, 3, "4"])", "配置项 roi 应为 4 个数字的数组"},
      {R"("grid": null)", "配置项 grid 缺少 rx"},
      {R"("grid": [1, 2, 3, 4])", "配置项 grid 缺少 rx"},
      {R"("grid": {"rx": 1, "ry": 2, "rdx": 3})", "配置项 grid 缺少 rdy"},
      {R"("grid": {"rx": 1, "ry": "2", "rdx": 3, "rdy": 4})", "配置项 grid.ry 不是数字"},
      {R"("lock": {"x": 1, "y": 2})", "配置项 lock 应为 2 个数字的数组"},
      {R"("lock": [1, true])", "配置项 lock 应为 2 个数字的数组"},
      {R"("matrix_size": [80, 1e10])", "matrix_size 坐标超出范围"},
      {R"("matrix_size": [100000000000000000000000, 80])", "matrix_size 坐标超出范围"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    const CalibrationRead read = read_calibration(record_of(std::string("{") + c.members + "}"));
    const std::string problems[] = {read.ocr_region.problem, read.grid.problem, read.lock.problem,
                                    read.cell_size.problem};
    EXPECT_NE(std::find(std::begin(problems), std::end(problems), c.problem), std::end(problems));
  }
  // Every member of a record with none of them says so.
  const CalibrationRead empty = read_calibration(ScanConfig::object());
  EXPECT_EQ(empty.lock.problem, "配置项 lock 应为 2 个数字的数组");
  EXPECT_EQ(empty.cell_size.problem, "配置项 matrix_size 应为 2 个数字的数组");
  EXPECT_FALSE(empty.ocr_region.value || empty.grid.value || empty.lock.value || empty.cell_size.value);
}

// Numbers a hand-edited file may hold: reals, and integers beyond 64 bits.
TEST(CalibrationLayout, AnyNumberReadsAndSizesAreTruncatedTowardsZero) {
  const CalibrationRead read = read_calibration(record_of(
      R"({"roi": [10.5, -2.25, 100000000000000000000000, 4], "lock": [-0.5, 3e2],
          "grid": {"rx": 1.5, "ry": 2, "rdx": -90.25, "rdy": 90}, "matrix_size": [80.9, -3.7]})"));
  ASSERT_TRUE(read.ocr_region.value && read.grid.value && read.lock.value && read.cell_size.value);
  EXPECT_EQ(read.ocr_region.value->x, 10.5);
  EXPECT_EQ(read.ocr_region.value->y, -2.25);
  EXPECT_EQ(read.ocr_region.value->width, 1e23);
  EXPECT_EQ(read.lock.value->y, 300);
  EXPECT_EQ(read.grid.value->rdx, -90.25);
  EXPECT_EQ(read.cell_size.value, (SizeInPixels{80, -3}));
}

// game_size is used only when it is a usable size; anything else reads as
// a record without it.
TEST(CalibrationLayout, GameSizeOnlyWhenPositiveOnBothSides) {
  struct Case {
    const char* game_size;
    std::optional<SizeInPixels> read;
  };
  const Case cases[] = {
      {"[1280, 720]", SizeInPixels{1280, 720}},
      {"[1280.9, 720]", SizeInPixels{1280, 720}},
      {"[0, 720]", std::nullopt},
      {"[1280, -720]", std::nullopt},
      {"[1280]", std::nullopt},
      {"\"1280x720\"", std::nullopt},
      {"[1e12, 720]", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game_size);
    EXPECT_EQ(read_calibration(record_of(std::string("{\"game_size\": ") + c.game_size + "}")).game_size, c.read);
  }
}

}  // namespace
}  // namespace veltrane
