// Overlay geometry and calibration values, without a screen.
#include "calibration/geometry.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "util/resources.hpp"

namespace veltrane {
namespace {

TEST(FloorDiv, RoundsTowardsNegativeInfinity) {
  struct Case {
    int n, d, q;
  } cases[] = {{7, 2, 3}, {-7, 2, -4}, {-1, 2, -1}, {-2, 2, -1}, {0, 2, 0}, {7, -2, -4}, {-7, -2, 3}};
  for (const auto& c : cases) EXPECT_EQ(floor_div(c.n, c.d), c.q) << c.n << " / " << c.d;
}

TEST(FitPicture, ScalesDownKeepingAspectAndNeverEnlarges) {
  struct Case {
    PixelSize in, out;
  } cases[] = {
      {{980, 560}, {700, 400}},   // wider than the box
      {{600, 300}, {600, 300}},   // already fits: unchanged
      {{700, 500}, {700, 500}},   // exactly the box
      {{100, 50}, {100, 50}},     // small pictures are not enlarged
      {{400, 1000}, {200, 500}},  // taller than the box
      {{1400, 1000}, {700, 500}},
      {{5000, 1}, {700, 1}},  // a side never shrinks to nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_picture(c.in), c.out) << c.in.width << "x" << c.in.height;
  }
}

TEST(CentreOn, CentresOnTheMonitorWithFlooredHalves) {
  struct Case {
    ScreenRect monitor;
    PixelSize picture;
    ScreenPoint corner;
  } cases[] = {
      {{0, 0, 800, 600}, {700, 400}, {50, 100}},
      {{0, 0, 641, 600}, {700, 400}, {-30, 100}},  // -59 / 2 rounds down
      {{0, 0, 801, 601}, {700, 400}, {50, 100}},
      {{-800, -200, 800, 600}, {700, 400}, {-750, -100}},
      {{1920, 0, 1280, 1024}, {700, 500}, {2210, 262}},
  };
  for (const auto& c : cases) EXPECT_EQ(centre_on(c.monitor, c.picture), c.corner);
}

TEST(EffectivePrimary, FallsBackToTheVirtualScreenWithoutAPrimaryMonitor) {
  const ScreenRect virtual_screen{-800, 0, 2720, 1080};
  const ScreenRect primary{0, 0, 1920, 1080};
  EXPECT_EQ(effective_primary(virtual_screen, primary), primary);
  EXPECT_EQ(effective_primary(virtual_screen, ScreenRect{}), virtual_screen);
  // A picture is then centred on the whole virtual screen.
  EXPECT_EQ(centre_on(effective_primary(virtual_screen, ScreenRect{}), {700, 400}), (ScreenPoint{210, 340}));
}

TEST(SelectionResult, NormalisesOffsetsAndAppliesTheSizeRule) {
  const ScreenRect one_monitor{0, 0, 1920, 1080};
  const ScreenRect left_monitor{-800, 0, 2720, 1080};
  struct Case {
    const char* what;
    ScreenPoint press, release;
    ScreenRect screen;
    std::optional<ScreenRect> result;
  } cases[] = {
      {"top left to bottom right", {100, 50}, {300, 200}, one_monitor, ScreenRect{100, 50, 200, 150}},
      {"bottom right to top left", {300, 200}, {100, 50}, one_monitor, ScreenRect{100, 50, 200, 150}},
      {"bottom left to top right", {100, 200}, {300, 50}, one_monitor, ScreenRect{100, 50, 200, 150}},
      {"monitor left of the primary", {100, 50}, {300, 200}, left_monitor, ScreenRect{-700, 50, 200, 150}},
      {"11 by 11 passes", {20, 20}, {31, 31}, one_monitor, ScreenRect{20, 20, 11, 11}},
      {"exactly 10 across", {20, 20}, {30, 900}, one_monitor, std::nullopt},
      {"exactly 10 down", {20, 20}, {900, 30}, one_monitor, std::nullopt},
      {"10 across, dragged leftwards", {30, 20}, {20, 900}, one_monitor, std::nullopt},
      {"no movement", {500, 400}, {500, 400}, one_monitor, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(selection_result(c.press, c.release, c.screen), c.result) << c.what;
}

TEST(CalibrationValues, WorkedExamples) {
  using json = nlohmann::ordered_json;
  EXPECT_EQ(ocr_region_value({500, 300, 400, 200}, {100, 50}), json::parse("[400, 250, 400, 200]"));
  EXPECT_EQ(cell_size_value({1234, -5, 96, 96}), json::parse("[96, 96]"));
  EXPECT_EQ(lock_value({900, 700}, {100, 50}), json::parse("[800, 650]"));
  EXPECT_EQ(lock_value({-300, 400}, {-800, 0}), json::parse("[500, 400]"));
}

TEST(CalibrationValues, GridKeepsMemberOrderAndUsesOnlyTheNeededCoordinates) {
  const auto grid = grid_value({300, 200}, {400, 205}, {310, 290}, {100, 50});
  EXPECT_EQ(grid.dump(), R"({"p11":[300,200],"p12":[400,205],"rx":200,"ry":150,"rdx":100,"rdy":90})");
  // Picks are not checked against each other: pitches may be negative or zero.
  const auto odd = grid_value({300, 200}, {250, 999}, {-5, 150}, {0, 0});
  EXPECT_EQ(odd["rdx"], -50);
  EXPECT_EQ(odd["rdy"], -50);
  EXPECT_EQ(grid_value({300, 200}, {300, 200}, {300, 200}, {0, 0})["rdx"], 0);
}

TEST(ResourceRoot, FirstCandidateHoldingImgElseWorkingDirectory) {
  namespace fs = std::filesystem;
  using resources::choose_resource_root;
  const fs::path base = fs::temp_directory_path() / ("veltrane-resources-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::remove_all(base);
  fs::create_directories(base / "bundle");  // no img inside
  fs::create_directories(base / "install" / "img");
  fs::create_directories(base / "source" / "img");
  fs::create_directories(base / "cwd");

  EXPECT_EQ(choose_resource_root({base / "bundle", base / "install", base / "source"}, base / "cwd"),
            base / "install");
  EXPECT_EQ(choose_resource_root({base / "bundle", base / "missing"}, base / "cwd"), base / "cwd");
  EXPECT_EQ(choose_resource_root({}, base / "cwd"), base / "cwd");
  // A relative working directory is made absolute.
  EXPECT_TRUE(choose_resource_root({}, fs::path("relative")).is_absolute());
  fs::remove_all(base);
}

// The log line of a step names the old and the new value in the step's own
// shape; a missing old value reads 未设置, one of another shape its JSON text.
TEST(CalibrationValues, ChangeLinesShowOldAndNewValues) {
  using json = nlohmann::ordered_json;
  struct Case {
    const char* member;
    json old_value, new_value;
    const char* line;
  };
  const Case cases[] = {
      {"grid", grid_value({150, 200}, {240, 200}, {150, 290}, {0, 0}), grid_value({500, 500}, {600, 500}, {500, 620}, {0, 0}),
       "网格校准: (150,200)/90/90 → (500,500)/100/120"},
      {"lock", json(), json::array({-300, 400}), "锁定键校准: 未设置 → (-300,400)"},
      {"roi", json::array({1, 2, 3, 4}), json::array({400, 250, 400, 200}), "识别区校准: (1,2)/3×4 → (400,250)/400×200"},
      {"matrix_size", json::array({96, 96}), json::array({100, 101}), "基质框选: 96×96 → 100×101"},
      {"lock", json("坏"), json::array({1, 2}), "锁定键校准: \"坏\" → (1,2)"},
      {"grid", json::object({{"rx", 1}}), grid_value({1, 1}, {2, 1}, {1, 2}, {0, 0}), "网格校准: {\"rx\":1} → (1,1)/1/1"},
  };
  for (const Case& c : cases) EXPECT_EQ(calibration_change_line(c.member, c.old_value, c.new_value), c.line);
}

}  // namespace
}  // namespace veltrane
