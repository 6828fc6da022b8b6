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

#include "config/config_store.hpp"
#include "recognition/matcher.hpp"
#include "recognition/normalizer.hpp"
#include "tests/e2e/harness.hpp"
#include "tools/practice-board/board_model.hpp"
#include "util/files.hpp"
#include "util/json_layout.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using board::BoardModel;
using board::Item;
using board::Rarity;

constexpr int kBoardWidth = 1280;
constexpr int kBoardHeight = 720;
const std::string kAppTitle = "Veltranebeta v1.7";

struct Weapon {
  std::string name, stars, a1, a2, a3;
};

// Wanted attributes in the game's words; items below are built to fit some.
const std::vector<Weapon> kWeapons = {
    {"破晓", "6星", "攻击力提升", "暴击率提升", "物理伤害提升"},
    {"长夜", "5星", "生命值提升", "治疗效率提升", ""},
    {"雷鸣", "6星", "源石技艺强度提升", "电磁伤害提升", "智识提升"},
};

Item gold(std::vector<std::string> lines, bool locked = false) {
  Item item;
  item.rarity = Rarity::gold;
  item.lines = std::move(lines);
  item.locked = locked;
  return item;
}

Item other(Rarity rarity) {
  Item item;
  item.rarity = rarity;
  item.lines = {"攻击力提升 +10%", "暴击率提升 +5%", "物理伤害提升 +8%"};
  return item;
}

// Cycles through fitting and not fitting panels, some of them locked already.
Item mixed_item(int i) {
  switch (i % 6) {
    case 0: return gold({"攻击力提升 +15%", "暴击率提升 +8%", "物理伤害提升 +12%"});
    case 1: return gold({"敏捷提升 +20", "寒冷伤害提升 +9%", "意志提升 +18"});
    case 2: return gold({"生命值提升 +600", "治疗效率提升 +11%", "力量提升 +25"}, i % 4 == 2);
    case 3: return gold({"攻击力提升 +15%", "灼热伤害提升 +10%", "自然伤害提升 +7%"});
    case 4: return gold({"源石技艺强度提升 +14%", "电磁伤害提升 +9%", "智识提升 +30"}, i % 4 == 0);
    default: return gold({"终结技充能效率提升 +6%", "力量提升 +24", "生命值提升 +300"});
  }
}

std::string csv_field(const std::string& s) { return s; }

void write_weapon_csv(const fs::path& file, const std::vector<Weapon>& weapons) {
  std::string text = "\xEF\xBB\xBF武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n";
  for (const auto& w : weapons)
    text += csv_field(w.name) + "," + w.stars + "," + w.a1 + "," + w.a2 + "," + w.a3 + "\r\n";
  veltrane::write_file_atomically(file, text);
}

void write_inventory(const fs::path& file, const std::vector<Item>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& item : items)
    list.push_back({{"rarity", board::rarity_name(item.rarity)}, {"lines", item.lines}, {"locked", item.locked}});
  veltrane::write_file_atomically(file, nlohmann::json{{"items", list}}.dump(2));
}

// Which items fit a weapon of the table, by the matcher on the lines as the
// board draws them, independent of the program under test.
std::vector<bool> expected_fits(const std::vector<Item>& items, const std::vector<Weapon>& weapons) {
  veltrane::TextNormalizer normalizer(veltrane::TextConverter::create());
  std::vector<bool> fits;
  for (const auto& item : items) {
    std::string joined;
    for (std::size_t k = 0; k < item.lines.size(); ++k) joined += (k ? "，" : "") + item.lines[k];
    bool any = false;
    for (const auto& w : weapons) {
      veltrane::WeaponRecord r{w.name, w.stars, w.a1, w.a2, w.a3};
      any = any || veltrane::check_all_attributes(r, joined, normalizer);
    }
    fits.push_back(any);
  }
  return fits;
}

// One private desktop: the board at the top left, the program beside it.
class Desktop {
 public:
  explicit Desktop(std::vector<Item> items, bool with_board = true)
      : x_(1920, 1080), items_(std::move(items)), geometry_(board::geometry_for(kBoardWidth, kBoardHeight)) {
    if (with_board) start_board();
  }

  e2e::XSession& x() { return x_; }
  const fs::path& dir() const { return work_.path(); }
  const board::Geometry& geometry() const { return geometry_; }
  int origin_x() const { return origin_x_; }
  int origin_y() const { return origin_y_; }
  const std::vector<Item>& items() const { return items_; }

  void start_board() {
    write_inventory(dir() / "inventory.json", items_);
    board_.emplace(e2e::command(e2e::board_exe(),
                                {"--size", std::to_string(kBoardWidth) + "x" + std::to_string(kBoardHeight), "--pos",
                                 "0,0", "--inventory", (dir() / "inventory.json").string(), "--state",
                                 state_file().string(), "--live-state"}),
                   x_.env(), dir(), dir() / "board.log");
    ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_state(state_file()).has_value(); }, 15s))
        << "the board did not start";
    ASSERT_TRUE(x_.find_window("Endfield").has_value());
    std::this_thread::sleep_for(300ms);  // placed by the window manager
    const auto state = e2e::read_state(state_file());
    origin_x_ = (*state)["window"]["x"];
    origin_y_ = (*state)["window"]["y"];
  }

  fs::path state_file() const { return dir() / "state.json"; }
  void signal_board(int sig) { board_->signal(sig); }

  // Gives the keyboard focus to another application than the program. Under
  // Wine that is the board: Wine hears only keys typed into its own windows,
  // so a low-level keyboard hook never sees a key typed into an X client.
  void focus_elsewhere() {
    if (!e2e::under_wine()) return x_.focus_own_window();
    if (const auto board = x_.find_window("Endfield")) x_.focus_window(*board);
  }

  void write_calibrated_config(const std::string& speed) {
    auto config = board::calibration_json(geometry_, origin_x_, origin_y_);
    config["speed"] = speed;
    veltrane::write_file_atomically(dir() / "config.json", veltrane::dump_json_layout(config));
  }

  // Starts the program and places its window right of the board.
  e2e::MainWindow start_app() {
    app_.emplace(e2e::command(e2e::app_exe()), x_.env(), dir(), dir() / "veltrane.out");
    auto main = e2e::locate_main_window(x_, kAppTitle);
    if (!main) {
      x_.save_screen(dir() / "screen.png");
      ADD_FAILURE() << "the main window did not appear (screen in " << dir() << "); log:\n" << log();
      return {};
    }
    x_.move_window(main->window, kBoardWidth + 50, 0);
    std::this_thread::sleep_for(500ms);
    main = e2e::locate_main_window(x_, kAppTitle);
    if (!main) ADD_FAILURE() << "the main window vanished";
    return main ? *main : e2e::MainWindow{};
  }

  // The board's final state, written as it exits.
  nlohmann::json stop_board() {
    board_->stop();
    auto state = e2e::read_state(state_file());
    return state ? *state : nlohmann::json{};
  }

  std::string log() const {
    try {
      return veltrane::read_file_bytes(dir() / "veltrane.log");
    } catch (...) {
      return {};
    }
  }

 private:
  e2e::XSession x_;
  e2e::TempDir work_;
  std::vector<Item> items_;
  board::Geometry geometry_;
  int origin_x_ = 0, origin_y_ = 0;
  std::optional<e2e::Child> board_;
  std::optional<e2e::Child> app_;
};

std::vector<nlohmann::json> events_of(const nlohmann::json& state, const std::string& kind) {
  std::vector<nlohmann::json> out;
  for (const auto& e : state["events"])
    if (e["kind"] == kind) out.push_back(e);
  return out;
}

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
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config("0.3");
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  const auto scan_start = std::chrono::steady_clock::now();
  ASSERT_TRUE(e2e::run_scan(desk.x(), main, 120s)) << "the scan did not end";
  const double scan_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - scan_start).count();
  if (const char* shots = std::getenv("VELTRANE_E2E_SHOTS")) {  // pictures for the documentation
    desk.x().save_screen(fs::path(shots) / "desktop-after-scan.png");
    cv::imwrite((fs::path(shots) / "main-window-after-scan.png").string(), desk.x().capture(main.box));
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

// b typed into another window right after the third cell opened: the scan
// finishes that cell and touches nothing after it.
TEST(EndToEnd, StopKeyTypedElsewhereEndsTheScanAfterTheCurrentCell) {
  std::vector<Item> items;
  for (int i = 0; i < 18; ++i) items.push_back(i % 2 ? mixed_item(1) : mixed_item(0));
  Desktop desk(items);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config("0.3");
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  desk.focus_elsewhere();

  const cv::Mat idle = desk.x().capture(main.start_button);
  desk.x().click(main.start_button.cx(), main.start_button.cy());
  desk.x().move_pointer(desk.x().park_point().first, desk.x().park_point().second);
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
      [&] {
        cv::Mat d;
        cv::absdiff(desk.x().capture(main.start_button), idle, d);
        const auto m = cv::mean(d);
        return (m[0] + m[1] + m[2]) / 3 < 1.5;
      },
      30s, 100ms));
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
  // The cell in progress was finished: item 2 fits and is locked.
  EXPECT_EQ(state["items"][2]["locked"], true);
  for (int i = 3; i < 18; ++i) EXPECT_EQ(state["items"][i]["clicks"], 0) << "item " << i;
}

// Without a game window the scan ends at its first capture and clicks nothing.
TEST(EndToEnd, MissingGameWindowEndsTheScanWithoutAClick) {
  Desktop desk({}, /*with_board=*/false);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config("0.2");
  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  ASSERT_TRUE(e2e::run_scan(desk.x(), main, 20s));
  const auto parked = desk.x().park_point();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(desk.x().pointer(), parked) << "the pointer moved: something was clicked";
  // The red failure line stands in the log pane.
  EXPECT_TRUE(e2e::log_pane_shows(desk.x(), main, "后台截图失败"));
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
  x.drag(ox + g.roi.x, oy + g.roi.y, ox + g.roi.x + g.roi.w, oy + g.roi.y + g.roi.h);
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
  for (const char* member : {"roi", "grid", "lock", "matrix_size"})
    EXPECT_EQ((*written)[member], expected[member]) << member;

  // Nothing was clicked on the board while calibrating.
  EXPECT_TRUE(events_of(*e2e::read_state(desk.state_file()), "open").empty());

  ASSERT_TRUE(e2e::run_scan(x, main, 60s));
  const auto state = desk.stop_board();
  const auto fits = expected_fits(items, kWeapons);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(state["items"][i]["clicks"], 1) << "item " << i;
    EXPECT_EQ(state["items"][i]["locked"], items[i].locked || fits[i]) << "item " << i;
    EXPECT_EQ(state["items"][i]["lock_clicks"], fits[i] && !items[i].locked ? 1 : 0) << "item " << i;
  }
  EXPECT_EQ(state["items"][5]["clicks"], 0);
}

}  // namespace

namespace {

// Moves the program's window so that its frame's top-left corner stands at
// (left, top) and finds it there again.
e2e::MainWindow place_program(e2e::XSession& x, const e2e::MainWindow& main, int left, int top) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const e2e::Box frame = x.frame_box(main.window);
    if (frame.x == left && frame.y == top) break;
    const e2e::Box inside = x.window_box(main.window);
    x.move_window(main.window, inside.x + left - frame.x, inside.y + top - frame.y);
    std::this_thread::sleep_for(500ms);
  }
  const auto placed = e2e::locate_main_window(x, kAppTitle);
  return placed ? *placed : e2e::MainWindow{};
}

// Waits until the board has seen `count` cells opened, in case the scan was
// too slow to start for run_scan to see it busy.
void wait_for_opens(const Desktop& desk, std::size_t count) {
  e2e::wait_until(
      [&] {
        const auto state = e2e::read_state(desk.state_file());
        return state && events_of(*state, "open").size() >= count;
      },
      20s, 100ms);
}

// The program, always on top, lies over the left of the game when the first
// scan starts: here over the lower part of the first row's cells, where their
// rarity shows, and the rows below (the row's click points stay free). The
// first capture must still show the game's own pixels, once the game has
// drawn them: the first row is read as gold and opened, and the scan ends at
// the purple first cell of row 2.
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
  const bool ended = e2e::run_scan(desk.x(), main, 90s);
  resume.join();
  ASSERT_TRUE(ended) << "the scan did not end";
  wait_for_opens(desk, 9);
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
