// The scan's walk on the 1280x720 board (row pitch 60) with 90 items: each
// drag distance either reads every gold item exactly once or stops with the
// distance to set, never ending as a finished scan with gold items unread;
// a board minimised or covered mid-scan gets no click after it, and the stop
// names the cause and the cell to continue from; a board moved under the
// program's window gets it moved aside.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

constexpr std::size_t kGold = 90;

std::vector<Item> ninety_then_purple() {
  std::vector<Item> items;
  for (std::size_t i = 0; i < kGold; ++i) {
    Item item = mixed_item(static_cast<int>(i));
    item.locked = false;
    items.push_back(item);
  }
  items.push_back(other(Rarity::purple));
  return items;
}

void write_config(Desktop& desk, const std::string& distance) {
  auto config = board::calibration_json(desk.geometry(), desk.origin_x(), desk.origin_y());
  config["speed"] = "0.3";
  config["scroll_pixel_dist"] = distance;
  veltrane::write_file_atomically(desk.dir() / "config.json", veltrane::dump_json_layout(config));
}

std::map<int, int> opens_by_item(const nlohmann::json& state) {
  std::map<int, int> opens;
  for (const auto& e : events_of(state, "open")) ++opens[e["item"].get<int>()];
  return opens;
}

class WalkDistance : public ::testing::TestWithParam<const char*> {};

TEST_P(WalkDistance, EveryGoldItemOnceOrTheDistanceToSet) {
  const auto items = ninety_then_purple();
  Desktop desk(items);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  write_config(desk, GetParam());
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  ASSERT_TRUE(run_scan(desk.x(), main, std::chrono::seconds(300))) << "the scan did not end";
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null());
  const std::string log = desk.log();
  const bool stopped_for_distance = log.find("翻页距离应为约") != std::string::npos;
  const auto opens = opens_by_item(state);
  for (const auto& [item, n] : opens) EXPECT_EQ(n, 1) << "item " << item << " opened more than once";
  if (!stopped_for_distance) {
    expect_opened_once_and_fitting_locked(state, items, kWeapons, kGold);
  }
  std::printf("distance %s: %zu of %zu opened, %s\n", GetParam(), opens.size(), kGold,
              stopped_for_distance ? "stopped with the distance to set" : "read to the end");
}

INSTANTIATE_TEST_SUITE_P(Walk, WalkDistance, ::testing::Values("50", "70", "90", "140"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string("d") + i.param; });

// The walk's hazards mid-scan, each on the board with a second board titled
// 终末地 where the game stands: what the game's absence would let fall there.
std::vector<Item> thirty_then_purple() {
  auto items = ninety_then_purple();
  items.erase(items.begin() + 30, items.end() - 1);
  return items;
}

// Minimised 5 s into the scan: not one press reaches the board beneath, and
// the stop names the cause and the cell to continue from.
TEST(Walk, MinimisedMidScanGetsNoClickAndTheStopSaysWhere) {
  Desktop desk(thirty_then_purple(), false, {"--minimise-after", "5000"});
  const auto beneath = desk.start_other_board("beneath");
  desk.start_board();
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  write_config(desk, "60");
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  ASSERT_TRUE(run_scan(desk.x(), main, std::chrono::seconds(120))) << "the scan did not end";
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null());
  const std::string log = desk.log();
  EXPECT_NE(log.find("游戏窗口已最小化"), std::string::npos) << log;
  EXPECT_NE(log.find("起继续扫描"), std::string::npos) << log;
  EXPECT_EQ(desk.presses_on("beneath"), 0) << "a click fell on the window beneath the minimised game";
  for (const auto& [item, n] : opens_by_item(state)) EXPECT_EQ(n, 1) << "item " << item;
}

// Another window raised over the game 5 s into the scan: no press reaches
// it, and the stop names it and the cell to continue from.
TEST(Walk, CoveredMidScanGetsNoClickAndTheStopSaysWhere) {
  Desktop desk(thirty_then_purple(), false);
  const auto cover = desk.start_other_board("cover");
  desk.start_board();
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  write_config(desk, "60");
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  const auto cover_window = desk.x().find_window("终末地");
  ASSERT_TRUE(cover_window.has_value());
  ASSERT_EQ(desk.presses_on("cover"), 0);
  ASSERT_TRUE(run_scan(desk.x(), main, std::chrono::seconds(120), std::chrono::seconds(5),
                       [&] { desk.x().raise_window(*cover_window); }))
      << "the scan did not end";
  const std::string log = desk.log();
  EXPECT_NE(log.find("挡住了游戏中"), std::string::npos) << log;
  EXPECT_NE(log.find("起继续扫描"), std::string::npos) << log;
  EXPECT_EQ(desk.presses_on("cover"), 0) << "a click fell on the window over the game";
}

// 1-1 opened by hand before the start, as the guide's preparation may
// leave it: its click changes nothing, so the scan opens 1-2 and clicks 1-1
// again; the fitting 1-1 is locked by one lock click.
TEST(Walk, FirstCellOpenedByHandIsReadAndLocked) {
  const auto items = thirty_then_purple();
  ASSERT_TRUE(expected_fits(items, kWeapons)[0]) << "the test wants a fitting first item";
  Desktop desk(items);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  write_config(desk, "60");
  const auto& g = desk.geometry();
  for (int attempt = 0; attempt < 3; ++attempt) {
    desk.x().click(desk.origin_x() + g.first_x, desk.origin_y() + g.first_y);
    if (wait_until([&] {
          const auto s = read_state(desk.state_file());
          return s && !events_of(*s, "open").empty();
        }, std::chrono::seconds(3)))
      break;
  }
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  ASSERT_TRUE(run_scan(desk.x(), main, std::chrono::seconds(120))) << "the scan did not end";
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null());
  EXPECT_NE(desk.log().find("可能在扫描前已打开"), std::string::npos) << desk.log();
  EXPECT_TRUE(state["items"][0]["locked"].get<bool>());
  EXPECT_EQ(state["items"][0]["lock_clicks"], 1);
  const auto fits = expected_fits(items, kWeapons);
  for (std::size_t i = 1; i < 30; ++i) {
    EXPECT_EQ(state["items"][i]["locked"], fits[i]) << "item " << i;
    EXPECT_EQ(state["items"][i]["lock_clicks"], fits[i] ? 1 : 0) << "item " << i;
  }
}

// The game moved 3 s after the first cell's click so that its lock and
// panel lie under the program's window: the window moves aside, says so,
// and the scan reads every item once and locks what fits.
TEST(Walk, GameMovedUnderOurWindowMovesItAsideAndGoesOn) {
  const auto items = thirty_then_purple();
  Desktop desk(items, true, {"--move-after", "3000:560,0"});
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  write_config(desk, "60");
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  // The start button moves with the window: the scan's end is its count.
  click_start(desk.x(), main);
  ASSERT_TRUE(wait_until([&] { return desk.log().find("[统计] 读取") != std::string::npos; }, std::chrono::seconds(180),
                         std::chrono::milliseconds(200)))
      << "the scan did not end\n" << desk.log();
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null());
  const std::string log = desk.log();
  EXPECT_NE(log.find("已移到一旁"), std::string::npos) << log;
  expect_opened_once_and_fitting_locked(state, items, kWeapons, 30);
}

}  // namespace
