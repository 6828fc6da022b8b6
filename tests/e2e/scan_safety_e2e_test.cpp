// The whole program against the practice board: a scan never acts on the
// wrong item or the wrong window, and leaves a record of what it did.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

// Gold items with one short line each, none fitting: the scan reads them
// quickly and reaches its first drag, after the fifth row, within seconds.
// Neighbours differ, as a long run of alike panels would stop the scan.
std::vector<Item> short_gold_rows(int rows) {
  std::vector<Item> items;
  for (int i = 0; i < rows * 9; ++i) items.push_back(gold({i % 2 ? "意志提升 +18" : "力量提升 +24"}));
  items.push_back(other(Rarity::purple));
  return items;
}

// The program closed by its title bar while a drag holds the left button: the
// process ends, and the button is up afterwards (the server keeps a button
// that a client pressed down after the client is gone).
TEST(ScanSafety, ClosingTheProgramDuringADragLeavesTheButtonUp) {
  Desktop desk(short_gold_rows(7));
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config("0.05");
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  auto& x = desk.x();
  x.click(main.start_button.cx(), main.start_button.cy());
  x.move_pointer(x.park_point().first, x.park_point().second);

  // A click holds the button for microseconds; the drag for more than 0.4 s.
  bool in_drag = false;
  ASSERT_TRUE(wait_until(
      [&] {
        const bool down = x.left_button_down();
        const bool held = down && in_drag;
        in_drag = down;
        return held;
      },
      90s, 30ms))
      << "the scan never dragged\n" << desk.log();
  x.close_window(main.window);
  ASSERT_TRUE(wait_until([&] { return !desk.app_running(); }, 15s)) << "the program did not end";
  EXPECT_FALSE(x.left_button_down()) << "the program ended with the left button held";
}

// Fitting and not fitting items in turn, none locked, then a purple one.
std::vector<Item> fitting_every_other(int count) {
  std::vector<Item> items;
  for (int i = 0; i < count; ++i) items.push_back(i % 2 ? mixed_item(1) : mixed_item(0));
  items.push_back(other(Rarity::purple));
  return items;
}

// The one record file a scan left in the working folder.
std::string scan_record(const Desktop& desk) {
  std::string text;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(desk.dir() / "scans")) {
    text = veltrane::read_file_bytes(entry.path());
    ++files;
  }
  EXPECT_EQ(files, 1);
  return text;
}

// The game shows a panel 0.25 s after the click that opened it, the speed is
// 0.2 s: at the first wait the previous panel still stands (and a click that
// comes before the new one shows cancels it). Read then, every cell gives the
// previous panel's text, or none, and a lock click would fall on whichever
// item the game shows by then. The scan waits once more and reads each item's
// own panel: fitting items are locked, and no lock click ever falls on an item
// that does not fit.
TEST(ScanSafety, ASlowPanelNeverGetsTheLockOfThePreviousItem) {
  const auto items = fitting_every_other(12);
  Desktop desk(items, true, {"--panel-delay", "250"});
  ASSERT_TRUE(start_and_scan(desk, {.speed = "0.2"}, 90s));
  wait_for_opens(desk, items.size() - 1);
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null());

  const auto fits = expected_fits(items, kWeapons);
  int locked = 0;
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    EXPECT_EQ(state["items"][i]["clicks"], 1);
    if (!fits[i]) {
      EXPECT_EQ(state["items"][i]["lock_clicks"], 0) << "a lock click meant for another item";
    }
    EXPECT_LE(state["items"][i]["lock_clicks"], 1);
    locked += state["items"][i]["locked"].get<bool>();
  }
  EXPECT_TRUE(events_of(state, "unlock").empty());
  // Under a heavy load a panel may come later than both waits; then its lock
  // is missed (and said), never misplaced. On a quiet machine all six are.
  std::printf("slow panel: %d of 6 fitting items locked\n", locked);
  EXPECT_GT(locked, 0);
}

// The game loses the first lock click. The scan reads the lock again after
// its wait, does not click a second time, and its record says which lock did
// not take; the record is UTF-8 with a byte-order mark and CRLF, a row a cell.
TEST(ScanSafety, ALostLockClickIsNotRepeatedAndTheRecordSaysSo) {
  std::vector<Item> items = {mixed_item(0), mixed_item(1), mixed_item(0), other(Rarity::purple)};
  Desktop desk(items, true, {"--drop-lock-click", "1"});
  ASSERT_TRUE(start_and_scan(desk, {.speed = "0.3"}, 60s));
  wait_for_opens(desk, 3);
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null());
  ASSERT_EQ(events_of(state, "lock_dropped").size(), 1u);
  EXPECT_EQ(state["items"][0]["locked"], false);
  EXPECT_EQ(state["items"][0]["lock_clicks"], 0) << "the lost click is the only one";
  EXPECT_EQ(state["items"][2]["locked"], true);
  EXPECT_EQ(events_of(state, "lock").size(), 1u);

  const std::string record = scan_record(desk);
  ASSERT_EQ(record.rfind("\xEF\xBB\xBF时间,行,列,识别文本,规范化文本,符合的武器,结果,等待毫秒,锁定状态\r\n", 0), 0u) << record;
  const auto rows = record_rows(desk);
  ASSERT_EQ(rows.size(), 4u) << record;
  EXPECT_NE(rows[1].find(",1,1,"), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find(",破晓,"), std::string::npos) << rows[1];
  // The lost lock's row names the picture kept of it.
  EXPECT_EQ(outcome_field(rows[1]).rfind("已点击锁定，未确认（画面: diagnostics/", 0), 0u) << rows[1];
  EXPECT_TRUE(rows[1].ends_with(",未知")) << rows[1];
  EXPECT_TRUE(rows[3].ends_with(",已锁定")) << rows[3];
  EXPECT_EQ(outcome_field(rows[2]), "不符合");
  EXPECT_EQ(outcome_field(rows[3]), "已锁定");
}

// The program's window placed over the board's first cells when the scan
// starts: it moves itself clear of what the scan clicks and drags before the
// first click, so every cell opens the item below it and the calibration
// (whose buttons the clicks would have pressed) stays as it was.
TEST(ScanSafety, AProgramWindowOverTheGridMovesAsideBeforeTheFirstClick) {
  const auto items = fitting_every_other(9);
  Desktop desk(items);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config("0.2");
  const auto grid_before = nlohmann::json::parse(veltrane::read_file_bytes(desk.dir() / "config.json"))["grid"];
  auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  auto& x = desk.x();
  const auto& g = desk.geometry();
  main = place_program(x, main, desk.origin_x() + g.first_x - 40, desk.origin_y() + g.first_y - 40);
  ASSERT_NE(main.window, 0u);
  const Box over = x.frame_box(main.window);
  ASSERT_LT(over.x, desk.origin_x() + g.first_x) << "the program should stand over the first cell";

  scan_until_opened(desk, main, items.size() - 1);
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null());

  const Box moved = x.frame_box(main.window);
  const int cx = desk.origin_x() + g.first_x, cy = desk.origin_y() + g.first_y;
  EXPECT_FALSE(cx >= moved.x && cx < moved.x + moved.w && cy >= moved.y && cy < moved.y + moved.h)
      << "the program still covers the first cell, at " << moved.x << "," << moved.y;
  const auto fits = expected_fits(items, kWeapons);
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    EXPECT_EQ(state["items"][i]["clicks"], 1);
    EXPECT_EQ(state["items"][i]["locked"], fits[i]);
  }
  EXPECT_EQ(nlohmann::json::parse(veltrane::read_file_bytes(desk.dir() / "config.json"))["grid"], grid_before);
}

}  // namespace
