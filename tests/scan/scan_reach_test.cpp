// Where a scan clicks and drags, and where the program's windows can stand
// clear of it.
#include "scan/scan_reach.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The practice board's layout at 1280 x 720, its window at (0, 0).
const GridNumbers kGrid{100, 133, 60, 60};
constexpr double kLockX = 1189, kLockY = 133;

TEST(ScanReach, CellsOfTheFirstFiveRowsTheLockAndTheDrag) {
  const ScanReach reach = scan_reach(kGrid, kLockX, kLockY, {10, 20}, 60);
  ASSERT_EQ(reach.clicks.size(), 46u);
  EXPECT_EQ(reach.clicks.front().at, (ScreenPoint{110, 153}));
  EXPECT_EQ(reach.clicks.front().what, "格子 1-1");
  EXPECT_EQ(reach.clicks[44].at, (ScreenPoint{110 + 8 * 60, 153 + 4 * 60}));
  EXPECT_EQ(reach.clicks[44].what, "格子 5-9");
  EXPECT_EQ(reach.clicks.back().at, (ScreenPoint{1199, 153}));
  EXPECT_EQ(reach.clicks.back().what, "锁定键");
  ASSERT_TRUE(reach.drag_from && reach.drag_to);
  EXPECT_EQ(*reach.drag_from, (ScreenPoint{110 + 240, 153 + 240}));
  EXPECT_EQ(*reach.drag_to, (ScreenPoint{110 + 240, 153 + 180}));

  const ScanReach no_distance = scan_reach(kGrid, kLockX, kLockY, {10, 20}, std::nullopt);
  EXPECT_FALSE(no_distance.drag_from.has_value());
}

TEST(ScanReach, WhatARectangleCovers) {
  // Origin (0, 0); a drag of 90 from (340, 373), the centre of cell 5-5, up
  // to (340, 283), past the centre of cell 4-5 at (340, 313).
  const ScanReach reach = scan_reach(kGrid, kLockX, kLockY, {0, 0}, 90);
  struct Case {
    ScreenRect rect;
    std::optional<std::string> covered;
  };
  const Case cases[] = {
      {{0, 0, 540, 880}, "格子 1-1"},
      {{200, 100, 60, 60}, "格子 1-3"},        // 220,133 inside
      {{221, 0, 59, 600}, std::nullopt},       // between the centres of columns 3 and 4
      {{220, 0, 1, 134}, "格子 1-3"},          // one pixel wide, over the centre
      {{0, 0, 220, 133}, std::nullopt},        // right and bottom edges are outside
      {{1100, 100, 200, 100}, "锁定键"},
      {{330, 320, 20, 40}, "翻页拖动"},        // on the drag line between two centres
      {{330, 260, 20, 23}, std::nullopt},      // ends one pixel above the drag's top end
      {{330, 374, 20, 5}, std::nullopt},       // starts below the press point
      {{341, 280, 9, 100}, std::nullopt},      // right of the line
  };
  for (const auto& c : cases) {
    EXPECT_EQ(covered_by(c.rect, reach), c.covered)
        << c.rect.left << "," << c.rect.top << " " << c.rect.width << "x" << c.rect.height;
  }
}

// The nearest free place by trying every place there is, for comparison.
std::optional<ScreenPoint> nearest_by_trying_all(const ScanReach& reach, const ScreenRect& window,
                                                 const std::vector<ScreenRect>& areas) {
  std::optional<ScreenPoint> best;
  std::int64_t best_d = std::numeric_limits<std::int64_t>::max();
  for (const auto& a : areas) {
    for (int x = a.left; x <= std::max(a.left, a.left + a.width - window.width); ++x) {
      for (int y = a.top; y <= std::max(a.top, a.top + a.height - window.height); ++y) {
        if (covered_by({x, y, window.width, window.height}, reach)) continue;
        const std::int64_t d = std::int64_t(x - window.left) * (x - window.left) +
                               std::int64_t(y - window.top) * (y - window.top);
        if (d < best_d) best_d = d, best = ScreenPoint{x, y};
      }
    }
  }
  return best;
}

std::int64_t distance2(ScreenPoint a, const ScreenRect& w) {
  return std::int64_t(a.x - w.left) * (a.x - w.left) + std::int64_t(a.y - w.top) * (a.y - w.top);
}

TEST(ScanReach, PlaceClearOfIsTheNearestFreePlace) {
  // A small screen so that every place can be tried: a 9 x 5 grid of pitch
  // 12 from (20, 20), the lock at (170, 20), a drag of 12.
  const GridNumbers grid{20, 20, 12, 12};
  const ScanReach reach = scan_reach(grid, 150, 0, {20, 20}, 12);
  const std::vector<ScreenRect> one_screen = {{0, 0, 240, 160}};
  const std::vector<ScreenRect> two_screens = {{0, 0, 240, 160}, {240, 40, 100, 100}};
  struct Case {
    const char* name;
    ScreenRect window;
    std::vector<ScreenRect> areas;
  };
  const Case cases[] = {
      {"over the grid", {30, 30, 50, 60}, one_screen},
      {"over the lock", {150, 10, 50, 40}, one_screen},
      {"already clear", {60, 100, 50, 50}, one_screen},
      {"over the drag only", {60, 70, 10, 8}, one_screen},
      {"wide: only the second screen has room", {30, 30, 90, 100}, two_screens},
      {"taller than the screen", {30, 30, 40, 200}, one_screen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = nearest_by_trying_all(reach, c.window, c.areas);
    const auto got = place_clear_of(reach, c.window, c.areas);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (!got) continue;
    EXPECT_FALSE(covered_by({got->x, got->y, c.window.width, c.window.height}, reach));
    EXPECT_EQ(distance2(*got, c.window), distance2(*expected, c.window));
  }
  // Clear where it stands: it stays.
  EXPECT_EQ(place_clear_of(reach, {60, 100, 50, 50}, one_screen), (ScreenPoint{60, 100}));
  // Taller than the screen: it stands at the top.
  EXPECT_EQ(place_clear_of(reach, {30, 30, 40, 200}, one_screen)->y, 0);
}

TEST(ScanReach, NoPlaceWhenEveryPlaceCoversSomething) {
  const ScanReach reach = scan_reach({20, 20, 12, 12}, 150, 0, {20, 20}, 12);
  EXPECT_FALSE(place_clear_of(reach, {0, 0, 200, 150}, {{0, 0, 240, 160}}).has_value());
  EXPECT_FALSE(place_clear_of(reach, {0, 0, 50, 50}, {}).has_value());
}

// What a window's move lays open: its old frame less the new one.
TEST(ScanReach, RectMinusLeavesTheUncoveredBands) {
  using Rects = std::vector<ScreenRect>;
  const ScreenRect a{0, 0, 100, 50};
  struct Case {
    const char* what;
    ScreenRect b;
    Rects left;
  };
  const Case cases[] = {
      {"apart", {200, 0, 100, 50}, {a}},
      {"touching edges only", {100, 0, 100, 50}, {a}},
      {"all of it", {-10, -10, 200, 100}, {}},
      {"moved right by 30", {30, 0, 100, 50}, {{0, 0, 30, 50}}},
      {"moved down and left", {-20, 10, 100, 50}, {{0, 0, 100, 10}, {80, 10, 20, 40}}},
      {"a hole in the middle", {40, 20, 10, 10}, {{0, 0, 100, 20}, {0, 30, 100, 20}, {0, 20, 40, 10}, {50, 20, 50, 10}}},
      {"empty", {0, 0, 0, 0}, {a}},
  };
  for (const Case& c : cases) EXPECT_EQ(rect_minus(a, c.b), c.left) << c.what;
  EXPECT_TRUE(rect_minus({5, 5, 0, 10}, {0, 0, 1, 1}).empty()) << "nothing of an empty rectangle";
}

}  // namespace
}  // namespace veltrane
