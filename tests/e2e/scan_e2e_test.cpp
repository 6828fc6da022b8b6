// The whole program against the practice board under a private X server:
// real windows, captures, synthetic input, OCR and files.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

// Five full rows and three cells of the sixth are gold, then a purple item:
// the scan must drag once, open the sixth row's gold cells at the fifth row's
// place and stop at the purple one, locking exactly the fitting items.
TEST(EndToEnd, ScanLocksExactlyTheFittingItemsAndStopsAtTheFirstNonGoldCell) {
  std::vector<Item> items;
  for (int i = 0; i < 48; ++i) items.push_back(mixed_item(i));
  const int first_non_gold = static_cast<int>(items.size());
  items.push_back(other(Rarity::purple));
  items.push_back(gold({"攻击力提升 +15%", "暴击率提升 +8%", "物理伤害提升 +12%"}));  // beyond the end
  for (int i = 0; i < 6; ++i) items.push_back(other(i % 2 ? Rarity::blue : Rarity::orange));

  Desktop desk(items);
  const auto scan = start_and_scan(desk, {.speed = "0.3"}, 120s);
  ASSERT_TRUE(scan);
  const double scan_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - scan->started).count();
  if (const char* shots = std::getenv("VELTRANE_E2E_SHOTS")) {  // pictures for the documentation
    desk.x().save_screen(fs::path(shots) / "desktop-after-scan.png");
    cv::imwrite((fs::path(shots) / "main-window-after-scan.png").string(), desk.x().capture(scan->main.box));
  }
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null());
  // A figure, not a check: the whole scan (from the start button's click to
  // its return, seen within 0.1 s) against the floor of its fixed waits.
  const auto floor = e2e::timeline_floor(state, 0.3);
  std::printf("scan%s: %.1f s for %d gold cells, %d locks, %d drags; floor %.1f s; ratio %.2f\n",
              e2e::under_wine() ? " under Wine" : "", scan_seconds, floor.opens, floor.locks, floor.drags,
              floor.seconds, scan_seconds / floor.seconds);

  const auto fits = expected_fits(items, kWeapons);
  EXPECT_EQ(floor.opens, first_non_gold) << "the program's log:\n" << desk.log();
  int fitting = 0;
  for (int i = 0; i < first_non_gold; ++i) {
    SCOPED_TRACE("item " + std::to_string(i) + " (" + items[i].lines[0] + ")");
    const auto& got = state["items"][i];
    EXPECT_EQ(got["clicks"], 1) << "every gold cell up to the end is opened once";
    EXPECT_EQ(got["locked"], items[i].locked || fits[i]);
    // Already locked items get no lock click; fitting ones exactly one.
    EXPECT_EQ(got["lock_clicks"], (fits[i] && !items[i].locked) ? 1 : 0);
    fitting += fits[i] ? 1 : 0;
  }
  EXPECT_GT(fitting, 10) << "the fixture should hold many fitting items";
  for (std::size_t i = first_non_gold; i < items.size(); ++i) {
    EXPECT_EQ(state["items"][i]["clicks"], 0) << "item " << i << " lies beyond the first non-gold cell";
    EXPECT_EQ(state["items"][i]["lock_clicks"], 0);
  }

  // One drag, by one row's pitch, after row 5 and before row 6 was opened.
  const auto drags = events_of(state, "drag");
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0]["dy"], desk.geometry().pitch);
  std::int64_t last_row5_open = 0, first_row6_open = 1 << 30;
  for (const auto& e : events_of(state, "open")) {
    const int item = e["item"];
    if (item < 45) last_row5_open = std::max<std::int64_t>(last_row5_open, e["seq"]);
    else first_row6_open = std::min<std::int64_t>(first_row6_open, e["seq"]);
  }
  EXPECT_LT(last_row5_open, drags[0]["seq"]);
  EXPECT_GT(first_row6_open, drags[0]["seq"]);
  EXPECT_EQ(events_of(state, "click_empty").size(), 0u);
  EXPECT_EQ(events_of(state, "lock_ignored").size(), 0u) << "a lock click came while no panel was shown";
}

// b typed into another window right after the third cell opened, in its wait
// of 2 s: the wait ends at once, that cell's panel is not read, and nothing
// after it is touched.
TEST(EndToEnd, StopKeyTypedElsewhereEndsTheScanAfterTheCurrentCell) {
  std::vector<Item> items;
  for (int i = 0; i < 18; ++i) items.push_back(i % 2 ? mixed_item(1) : mixed_item(0));
  Desktop desk(items);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config("2");
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  desk.focus_elsewhere();

  const cv::Mat idle = e2e::click_start(desk.x(), main);
  // The focus goes elsewhere once the button shows the scan running: under
  // Wine, focus taken between the press and the release loses the click.
  ASSERT_TRUE(e2e::wait_until(
      [&] { return e2e::mean_difference(desk.x().capture(main.start_button), idle) > 3; }, 10s, 20ms))
      << "the scan did not start";
  desk.focus_elsewhere();
  ASSERT_TRUE(e2e::wait_until(
      [&] {
        const auto s = e2e::read_state(desk.state_file());
        return s && events_of(*s, "open").size() >= 3;
      },
      30s, 10ms))
      << "the scan never opened a third cell";
  const std::int64_t stop_time = e2e::now_ms();
  desk.x().type_key("b");

  // The button comes back once the worker has ended.
  ASSERT_TRUE(e2e::wait_until(
      [&] { return e2e::mean_difference(desk.x().capture(main.start_button), idle) < 1.5; }, 30s, 100ms));
  std::this_thread::sleep_for(1s);  // nothing may follow
  const auto state = desk.stop_board();
  const auto opens = events_of(state, "open");
  ASSERT_EQ(opens.size(), 3u) << "no cell may be opened after the stop key";
  const int current = opens.back()["item"];
  EXPECT_EQ(current, 2);
  for (const auto& e : state["events"]) {
    if (e["time_ms"].get<std::int64_t>() > stop_time) {
      EXPECT_EQ(e["item"], current) << "after the stop key only the cell in progress may be touched: " << e.dump();
      EXPECT_NE(e["kind"], "drag");
    }
  }
  // Item 2 fits, but its wait was cut and its panel not read.
  EXPECT_EQ(state["items"][2]["locked"], false);
  for (int i = 3; i < 18; ++i) EXPECT_EQ(state["items"][i]["clicks"], 0) << "item " << i;
}

// Without a game window the scan ends at its first capture, says why and
// clicks nothing.
TEST(EndToEnd, MissingGameWindowEndsTheScanWithoutAClick) {
  Desktop desk({}, /*with_board=*/false);
  const auto scan = start_and_scan(desk, {.speed = "0.2"}, 20s);
  ASSERT_TRUE(scan);
  const auto parked = desk.x().park_point();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(desk.x().pointer(), parked) << "the pointer moved: something was clicked";
  // The red failure line stands in the log pane.
  EXPECT_TRUE(e2e::log_pane_shows(desk.x(), scan->main, "找不到游戏窗口"));
}

}  // namespace

namespace {

// Calibrating through the program's own overlays with synthetic input gives
// the board's calibration, and a scan with it locks the right items.
TEST(EndToEnd, CalibrationThroughTheOverlaysThenAScan) {
  std::vector<Item> items = {mixed_item(0), mixed_item(1), mixed_item(4), mixed_item(3), mixed_item(2),
                             other(Rarity::green)};
  items[2].locked = true;
  Desktop desk(items);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  ASSERT_EQ(main.calibration_buttons.size(), 4u) << "the four calibration buttons were not found";
  auto& x = desk.x();
  const auto& g = desk.geometry();
  const int ox = desk.origin_x(), oy = desk.origin_y();
  const auto open = [&](int button) {
    x.click(main.calibration_buttons[button].cx(), main.calibration_buttons[button].cy());
    std::this_thread::sleep_for(800ms);
  };
  // Region overlays: wait until the guide picture has gone, then drag.
  BoardModel layout(g, items);
  const board::Rect cell = layout.cell_rect(0);
  open(0);
  std::this_thread::sleep_for(3s);
  x.drag(ox + cell.x, oy + cell.y, ox + cell.x + cell.w, oy + cell.y + cell.h);
  std::this_thread::sleep_for(500ms);
  open(1);
  std::this_thread::sleep_for(3s);
  const board::Rect& region = g.ocr_region;
  x.drag(ox + region.x, oy + region.y, ox + region.x + region.w, oy + region.y + region.h);
  std::this_thread::sleep_for(500ms);
  // The grid: three picks in a row.
  open(2);
  for (const auto& [px, py] : {std::pair{g.first_x, g.first_y}, std::pair{g.first_x + g.pitch, g.first_y},
                               std::pair{g.first_x, g.first_y + g.pitch}}) {
    x.click(ox + px, oy + py);
    std::this_thread::sleep_for(800ms);
  }
  open(3);
  x.click(ox + g.lock_x(), oy + g.lock_y());
  std::this_thread::sleep_for(800ms);
  x.move_pointer(x.park_point().first, x.park_point().second);

  const auto written = veltrane::parse_config_text(veltrane::read_file_bytes(desk.dir() / "config.json"));
  ASSERT_TRUE(written.has_value());
  const auto expected = board::calibration_json(g, ox, oy);
  for (const char* member : {"roi", "grid", "lock", "matrix_size", "game_size"})
    EXPECT_EQ((*written)[member], expected[member]) << member;

  // Nothing was clicked on the board while calibrating.
  EXPECT_TRUE(events_of(*e2e::read_state(desk.state_file()), "open").empty());

  ASSERT_TRUE(e2e::run_scan(x, main, 60s));
  const auto state = desk.stop_board();
  expect_opened_once_and_fitting_locked(state, items, kWeapons, 5);
}

}  // namespace

namespace {


// The program, always on top, lies over the left of the game when the first
// scan starts: here over the lower part of the first row's cells, where their
// rarity shows, and the rows below. It moves itself clear of the scan's clicks
// as the scan starts, but the game, stopped for a moment, has not drawn again
// what was covered: the first capture must still show the game's own pixels,
// once the game has drawn them. The first row is read as gold and opened, and
// the scan ends at the purple first cell of row 2.
TEST(EndToEnd, TheProgramOverTheFirstCellsWhenTheFirstScanStarts) {
  std::vector<Item> items;
  for (int i = 0; i < 9; ++i) items.push_back(mixed_item(i));
  items.push_back(other(Rarity::purple));
  for (int i = 0; i < 8; ++i) items.push_back(mixed_item(i));
  Desktop desk(items);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config("0.3");
  const auto beside = desk.start_app();
  ASSERT_NE(beside.window, 0u);

  const auto& g = desk.geometry();
  const int cover_top = desk.origin_y() + g.first_y + g.cell / 8;  // below the click points, above the rarity strips
  const auto main = place_program(desk.x(), beside, 0, cover_top);
  ASSERT_NE(main.window, 0u);
  const e2e::Box frame = desk.x().frame_box(main.window);
  ASSERT_EQ(frame.y, cover_top);
  ASSERT_GT(frame.x + frame.w, desk.origin_x() + g.first_x + 4 * g.pitch) << "the program covers five cells";

  // A game draws at its own pace; the board, stopped for a moment, repaints
  // what the program covered only after the scan has started.
  desk.signal_board(SIGSTOP);
  std::thread resume([&] {
    std::this_thread::sleep_for(500ms);
    desk.signal_board(SIGCONT);
  });
  scan_until_opened(desk, main, 9);
  resume.join();
  const auto state = desk.stop_board();
  const auto fits = expected_fits(items, kWeapons);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(state["items"][i]["clicks"], 1) << "item " << i << " of the first row was not opened\n" << desk.log();
    EXPECT_EQ(state["items"][i]["locked"], items[i].locked || fits[i]) << "item " << i;
  }
  for (std::size_t i = 9; i < items.size(); ++i) EXPECT_EQ(state["items"][i]["clicks"], 0) << "item " << i;
}

// The game closed and started again while the program runs: the next scan
// finds and reads the new window, also when the server gives it the id of the
// old one (which it does when no other client connected in between).
TEST(EndToEnd, TheBoardStartedAgainUnderARunningProgram) {
  for (const bool same_id : {true, false}) {
    SCOPED_TRACE(same_id ? "the new window has the old id" : "the new window has another id");
    const std::vector<Item> items = {mixed_item(0), mixed_item(1), mixed_item(3), other(Rarity::blue)};
    Desktop desk(items);
    write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
    desk.write_calibrated_config("0.3");
    const auto main = desk.start_app();
    ASSERT_NE(main.window, 0u);
    const auto first_id = desk.x().find_window("Endfield");
    ASSERT_TRUE(first_id.has_value());
    ASSERT_TRUE(e2e::run_scan(desk.x(), main, 60s));
    wait_for_opens(desk, 3);
    EXPECT_EQ(desk.stop_board()["items"][0]["clicks"], 1) << "the first scan";
    ASSERT_FALSE(desk.x().window_exists("Endfield"));

    // Another client that connects meanwhile takes the old client's id range.
    std::optional<e2e::Child> other_client;
    if (!same_id) {
      other_client.emplace(std::vector<std::string>{"xev", "-root", "-event", "owner_grab_button"}, desk.x().env(),
                           desk.dir(), desk.dir() / "xev.log");
      std::this_thread::sleep_for(300ms);
    }
    fs::remove(desk.state_file());
    desk.start_board();
    const auto new_id = desk.x().find_window("Endfield");
    ASSERT_TRUE(new_id.has_value());
    ASSERT_EQ(*new_id == *first_id, same_id) << "window ids " << *first_id << " and " << *new_id;

    ASSERT_TRUE(e2e::run_scan(desk.x(), main, 60s));
    wait_for_opens(desk, 3);
    const auto state = desk.stop_board();
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(state["items"][i]["clicks"], 1) << "item " << i << " after the restart\n" << desk.log();
    EXPECT_EQ(state["items"][3]["clicks"], 0);
  }
}

}  // namespace
