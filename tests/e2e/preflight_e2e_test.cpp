// The check before the first click against the practice board's troubled
// displays: each case names its cause in the log pane and the board receives
// no click. And a board that stops answering mid-scan is not read as if it
// had answered.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

std::vector<Item> a_few_gold(int count) {
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) items.push_back(mixed_item(i));
  items.push_back(other(Rarity::purple));
  return items;
}

// The board's final state holds no event at all: nothing was clicked,
// dragged or locked.
void expect_untouched(Desktop& desk, const char* knob) {
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null()) << knob;
  EXPECT_TRUE(state["events"].empty()) << knob << ": " << state["events"].dump();
}

struct Case {
  std::vector<std::string> board_args;
  const char* shown;  // what the red line of the log pane holds
};

// One desktop and one program for the board's knobs, the board started anew
// for each; the program was calibrated for the board at its usual size.
TEST(Preflight, TroubledBoardsAreNamedAndNeverClicked) {
  Desktop desk(a_few_gold(4), /*with_board=*/false);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  const Case cases[] = {
      {{"--blank"}, "截图全黑"},
      {{"--minimised"}, "已最小化"},
      {{"--size", "1024x640"}, "大小与校准时不同"},
      // Washed out, the gold strip is no longer gold: the scan stops at its
      // first cell and gives the colour it measured.
      {{"--washed-out"}, "测得的颜色"},
  };
  bool app_started = false;
  MainWindow main;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board_args.front());
    desk.restart_board(c.board_args);
    std::this_thread::sleep_for(1s);  // the minimised board takes a second to go
    if (!app_started) {
      // Calibrated as the board stands without knobs: at the origin of every board.
      desk.write_calibrated_config("0.2");
      main = desk.start_app();
      ASSERT_NE(main.window, 0u);
      app_started = true;
    }
    ASSERT_TRUE(run_scan(desk.x(), main, 30s)) << "the scan did not end";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(log_pane_shows(desk.x(), main, c.shown)) << c.shown << "\n" << desk.log();
    expect_untouched(desk, c.board_args.front().c_str());
  }
}

// A lock point calibrated outside the game window: named before any click.
TEST(Preflight, ALockPointOutsideTheWindowIsNamedAndNothingIsClicked) {
  Desktop desk(a_few_gold(4));
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  auto config = board::calibration_json(desk.geometry(), desk.origin_x(), desk.origin_y());
  config["lock"] = {kBoardWidth + 30, desk.geometry().lock_y()};
  veltrane::write_file_atomically(desk.dir() / "config.json", veltrane::dump_json_layout(config));
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  ASSERT_TRUE(run_scan(desk.x(), main, 30s));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(log_pane_shows(desk.x(), main, "锁定键")) << desk.log();
  expect_untouched(desk, "lock outside");
}

std::vector<std::string> split(const std::string& text, const std::string& by) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size())
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  return parts;
}

// The board frozen (SIGSTOP) for five seconds in the middle of the first
// rows: the cells clicked meanwhile are not read, no row of the record holds
// another item's text, nothing is listed as locked before that was not, and
// the scan stops with "游戏无响应".
TEST(Preflight, AFrozenBoardIsNotReadAndStopsTheScan) {
  const auto items = a_few_gold(30);
  Desktop desk(items);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config("0.2");
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  auto& x = desk.x();
  x.click(main.start_button.cx(), main.start_button.cy());
  x.move_pointer(x.park_point().first, x.park_point().second);
  wait_for_opens(desk, 4);
  desk.signal_board(SIGSTOP);
  std::this_thread::sleep_for(5s);
  desk.signal_board(SIGCONT);
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(log_pane_shows(x, main, "游戏无响应")) << desk.log();

  // Each item's second line names it among the six kinds of mixed_item.
  const char* second_attribute[] = {"暴击率提升", "寒冷伤害提升", "治疗效率提升",
                                    "灼热伤害提升", "电磁伤害提升", "力量提升"};
  std::string record;
  for (const auto& entry : fs::directory_iterator(desk.dir() / "scans")) record = veltrane::read_file_bytes(entry.path());
  int not_read = 0, read = 0;
  const auto rows = split(record, "\r\n");
  for (std::size_t r = 1; r < rows.size(); ++r) {
    if (rows[r].empty()) continue;
    const auto cells = split(rows[r], ",");
    ASSERT_GE(cells.size(), 7u) << rows[r];
    const int index = (std::stoi(cells[1]) - 1) * 9 + std::stoi(cells[2]) - 1;
    ASSERT_LT(index, static_cast<int>(items.size()) - 1) << rows[r];
    const std::string& outcome = cells[6];
    if (outcome.rfind("未读取", 0) == 0) {
      ++not_read;
      EXPECT_TRUE(cells[3].empty()) << rows[r];
      continue;
    }
    ++read;
    EXPECT_NE(cells[3].find(second_attribute[index % 6]), std::string::npos) << "another item's text: " << rows[r];
    if (outcome == "原已锁定") {
      EXPECT_TRUE(items[index].locked) << rows[r];
    }
  }
  EXPECT_EQ(not_read, 3) << record;
  // The board took a fourth click before it stopped, but may not have drawn it.
  EXPECT_GE(read, 3) << record;
}

}  // namespace
