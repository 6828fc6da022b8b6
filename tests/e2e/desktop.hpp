#pragma once
// One private desktop for the end-to-end tests of the whole program: the
// practice board at the top left, the program beside it, the board's
// inventory and a weapon table in a scratch working folder, and the helpers
// that say what the board saw.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/build_config.hpp"
#include "config/config_store.hpp"
#include "recognition/csv.hpp"
#include "recognition/matcher.hpp"
#include "recognition/normalizer.hpp"
#include "tests/e2e/harness.hpp"
#include "tools/practice-board/board_model.hpp"
#include "util/files.hpp"
#include "util/json_layout.hpp"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using board::BoardModel;
using board::Item;
using board::Rarity;

constexpr int kBoardWidth = 1280;
constexpr int kBoardHeight = 720;
inline const std::string kAppTitle = std::string("Veltranebeta v") + veltrane::build::kVersion;

struct Weapon {
  std::string name, stars, a1, a2, a3;
};

// Wanted attributes in the game's words; items below are built to fit some.
inline const std::vector<Weapon> kWeapons = {
    {"破晓", "6星", "攻击力提升", "暴击率提升", "物理伤害提升"},
    {"长夜", "5星", "生命值提升", "治疗效率提升", ""},
    {"雷鸣", "6星", "源石技艺强度提升", "电磁伤害提升", "智识提升"},
};

inline Item gold(std::vector<std::string> lines, bool locked = false) {
  Item item;
  item.rarity = Rarity::gold;
  item.lines = std::move(lines);
  item.locked = locked;
  return item;
}

inline Item other(Rarity rarity) {
  Item item;
  item.rarity = rarity;
  item.lines = {"攻击力提升 +10%", "暴击率提升 +5%", "物理伤害提升 +8%"};
  return item;
}

// Cycles through fitting and not fitting panels, some of them locked already.
inline Item mixed_item(int i) {
  switch (i % 6) {
    case 0: return gold({"攻击力提升 +15%", "暴击率提升 +8%", "物理伤害提升 +12%"});
    case 1: return gold({"敏捷提升 +20", "寒冷伤害提升 +9%", "意志提升 +18"});
    case 2: return gold({"生命值提升 +600", "治疗效率提升 +11%", "力量提升 +25"}, i % 4 == 2);
    case 3: return gold({"攻击力提升 +15%", "灼热伤害提升 +10%", "自然伤害提升 +7%"});
    case 4: return gold({"源石技艺强度提升 +14%", "电磁伤害提升 +9%", "智识提升 +30"}, i % 4 == 0);
    default: return gold({"终结技充能效率提升 +6%", "力量提升 +24", "生命值提升 +300"});
  }
}

inline void write_weapon_csv(const fs::path& file, const std::vector<Weapon>& weapons) {
  std::string text = "\xEF\xBB\xBF武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n";
  for (const auto& w : weapons)
    text += w.name + "," + w.stars + "," + w.a1 + "," + w.a2 + "," + w.a3 + "\r\n";
  veltrane::write_file_atomically(file, text);
}

inline void write_inventory(const fs::path& file, const std::vector<Item>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& item : items)
    list.push_back({{"rarity", board::rarity_name(item.rarity)}, {"lines", item.lines}, {"locked", item.locked}});
  veltrane::write_file_atomically(file, nlohmann::json{{"items", list}}.dump(2));
}

// Which items fit a weapon of the table, by the matcher on the lines as the
// board draws them, independent of the program under test.
inline std::vector<bool> expected_fits(const std::vector<Item>& items, const std::vector<Weapon>& weapons) {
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

// The board after a scan that ended before item `end`: every item before it
// opened once, the fitting ones locked by exactly one lock click, the already
// locked ones never clicked, and nothing from `end` on opened.
inline void expect_opened_once_and_fitting_locked(const nlohmann::json& state, const std::vector<Item>& items,
                                                  const std::vector<Weapon>& weapons, std::size_t end) {
  const auto fits = expected_fits(items, weapons);
  for (std::size_t i = 0; i < end; ++i) {
    EXPECT_EQ(state["items"][i]["clicks"], 1) << "item " << i;
    EXPECT_EQ(state["items"][i]["locked"], items[i].locked || fits[i]) << "item " << i;
    EXPECT_EQ(state["items"][i]["lock_clicks"], fits[i] && !items[i].locked ? 1 : 0) << "item " << i;
  }
  for (std::size_t i = end; i < items.size(); ++i) EXPECT_EQ(state["items"][i]["clicks"], 0) << "item " << i;
}

// The program's settings that a scan test writes into config.json beside the
// calibration.
struct ScanSettings {
  std::string speed = "0.3";
  bool fast_mode = false;
  bool read_only = false;
};

// One private desktop: the board at the top left, the program beside it.
class Desktop {
 public:
  // `board_args`: more options for the board (its realism knobs).
  // `screen`: the size of the private screen.
  explicit Desktop(std::vector<Item> items, bool with_board = true, std::vector<std::string> board_args = {},
                   std::pair<int, int> screen = {1920, 1080})
      : x_(screen.first, screen.second),
        items_(std::move(items)),
        geometry_(board::geometry_for(kBoardWidth, kBoardHeight)),
        board_args_(std::move(board_args)) {
    if (with_board) start_board();
  }

  e2e::XSession& x() { return x_; }
  const fs::path& dir() const { return work_.path(); }
  const board::Geometry& geometry() const { return geometry_; }
  int origin_x() const { return origin_x_; }
  int origin_y() const { return origin_y_; }
  const std::vector<Item>& items() const { return items_; }

  // A board's command line at 0,0 with this desktop's inventory, writing
  // its state to `state`, with `knobs` after.
  std::vector<std::string> board_args(const fs::path& state, const std::vector<std::string>& knobs) {
    write_inventory(dir() / "inventory.json", items_);
    std::vector<std::string> args{"--size", std::to_string(kBoardWidth) + "x" + std::to_string(kBoardHeight),
                                  "--pos", "0,0", "--inventory", (dir() / "inventory.json").string(),
                                  "--state", state.string(), "--live-state"};
    args.insert(args.end(), knobs.begin(), knobs.end());
    return args;
  }

  void start_board() {
    std::vector<std::string> args = board_args(state_file(), board_args_);
    board_.emplace(e2e::command(e2e::board_exe(), std::move(args)), x_.env(), dir(), dir() / "board.log");
    ASSERT_TRUE(e2e::wait_until([&] { return e2e::read_state(state_file()).has_value(); }, 15s))
        << "the board did not start";
    ASSERT_TRUE(x_.find_window("Endfield").has_value());
    std::this_thread::sleep_for(300ms);  // placed by the window manager
    const auto state = e2e::read_state(state_file());
    origin_x_ = (*state)["window"]["x"];
    origin_y_ = (*state)["window"]["y"];
  }

  // Ends the board and starts it again with other knobs, on the same desktop
  // (a new X server costs more than a new board).
  void restart_board(std::vector<std::string> board_args) {
    board_.reset();
    std::error_code ignored;
    fs::remove(state_file(), ignored);
    board_args_ = std::move(board_args);
    start_board();
  }

  fs::path state_file() const { return dir() / "state.json"; }
  void signal_board(int sig) { board_->signal(sig); }

  // Another board titled 终末地 where the game board stands (beneath it when
  // started before it, over it when started after), with its own state file
  // `<name>.json`: what reaches it is in that state's "input".
  std::unique_ptr<e2e::Child> start_other_board(const std::string& name) {
    std::vector<std::string> args = board_args(dir() / (name + ".json"), {"--title-cn"});
    auto other = std::make_unique<e2e::Child>(e2e::command(e2e::board_exe(), std::move(args)), x_.env(), dir(),
                                              dir() / (name + ".log"));
    EXPECT_TRUE(e2e::wait_until([&] { return e2e::read_state(dir() / (name + ".json")).has_value(); }, 15s))
        << "the board " << name << " did not start";
    return other;
  }
  // The presses that reached the other board `name` (-1: no state).
  int presses_on(const std::string& name) const {
    const auto state = e2e::read_state(dir() / (name + ".json"));
    return state ? (*state)["input"]["presses"].get<int>() : -1;
  }

  // Gives the keyboard focus to another application than the program. Under
  // Wine that is the board: Wine hears only keys typed into its own windows,
  // so a low-level keyboard hook never sees a key typed into an X client.
  void focus_elsewhere() {
    if (!e2e::under_wine()) return x_.focus_own_window();
    if (const auto board = x_.find_window("Endfield")) x_.focus_window(*board);
  }

  void write_calibrated_config(const ScanSettings& settings) {
    auto config = board::calibration_json(geometry_, origin_x_, origin_y_);
    config["speed"] = settings.speed;
    if (settings.fast_mode) config["fast_mode"] = true;
    if (settings.read_only) config["read_only"] = true;
    veltrane::write_file_atomically(dir() / "config.json", veltrane::dump_json_layout(config));
  }
  void write_calibrated_config(const std::string& speed, bool fast_mode = false) {
    write_calibrated_config(ScanSettings{.speed = speed, .fast_mode = fast_mode});
  }

  // The desktop's text scale, as the program reads it: Xft.dpi on X11, and
  // under Wine the LogPixels that Windows' display scale sets (read by each
  // Wine program as it starts: before the board, as a game runs on the
  // scaled desktop too).
  void set_text_dpi(int dpi) {
    x_.set_xft_dpi(dpi);
    if (!e2e::under_wine()) return;
    e2e::Child reg({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d",
                    std::to_string(dpi), "/f"},
                   x_.env(), dir(), dir() / "reg.log");
    ASSERT_TRUE(e2e::wait_until([&] { return !reg.alive(); }, 60s)) << "wine reg add did not end";
  }

  // An environment variable for the program only (not for the board).
  void set_app_env(const std::string& name, const std::string& value) { app_env_[name] = value; }

  // Starts the program and places its window right of the board.
  e2e::MainWindow start_app() {
    auto env = x_.env();
    for (const auto& [name, value] : app_env_) env[name] = value;
    app_.emplace(e2e::command(e2e::app_exe()), env, dir(), dir() / "veltrane.out");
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

  bool app_running() { return app_ && app_->alive(); }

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
  std::vector<std::string> board_args_;
  int origin_x_ = 0, origin_y_ = 0;
  std::optional<e2e::Child> board_;
  std::optional<e2e::Child> app_;
  std::map<std::string, std::string> app_env_;
};

inline std::vector<nlohmann::json> events_of(const nlohmann::json& state, const std::string& kind) {
  std::vector<nlohmann::json> out;
  for (const auto& e : state["events"])
    if (e["kind"] == kind) out.push_back(e);
  return out;
}


// Moves the program's window so that its frame's top-left corner stands at
// (left, top) and finds it there again.
inline e2e::MainWindow place_program(e2e::XSession& x, const e2e::MainWindow& main, int left, int top) {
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
inline void wait_for_opens(const Desktop& desk, std::size_t count) {
  e2e::wait_until(
      [&] {
        const auto state = e2e::read_state(desk.state_file());
        return state && events_of(*state, "open").size() >= count;
      },
      20s, 100ms);
}

// A scan that start_and_scan ran to its end.
struct FinishedScan {
  e2e::MainWindow main;
  std::chrono::steady_clock::time_point started;  // when its start button was clicked
};

// The usual start of a test of a whole scan: the weapon table kWeapons and a
// calibrated config.json with `settings` in the desktop's folder, the program
// started beside the board, and one scan by its start button, run until it
// ends. Nothing, the failure reported, when the program's window did not come
// up or the scan did not end within `timeout`.
inline std::optional<FinishedScan> start_and_scan(Desktop& desk, const ScanSettings& settings,
                                                  std::chrono::seconds timeout) {
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  desk.write_calibrated_config(settings);
  FinishedScan scan{.main = desk.start_app(), .started = {}};
  if (scan.main.window == 0) return std::nullopt;  // start_app said why
  scan.started = std::chrono::steady_clock::now();
  if (!e2e::run_scan(desk.x(), scan.main, timeout)) {
    ADD_FAILURE() << "the scan did not end\n" << desk.log();
    return std::nullopt;
  }
  return scan;
}

// The rows of the scan record the program left in the desktop's folder
// (scans/; the last file when there are more), header first; none without one.
inline std::vector<std::string> record_rows(const Desktop& desk) {
  std::string text;
  if (!fs::exists(desk.dir() / "scans")) return {};
  for (const auto& entry : fs::directory_iterator(desk.dir() / "scans")) text = veltrane::read_file_bytes(entry.path());
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    rows.push_back(text.substr(at, end - at));
  return rows;
}

// A record row's field counted from its end (0: 锁定状态, 1: 等待毫秒,
// 2: 结果), as CSV reads it; empty when the row has no such field.
inline std::string field_from_end(const std::string& row, std::size_t index) {
  const auto records = veltrane::parse_csv(row);
  if (records.empty() || records[0].fields.size() <= index) return {};
  const auto& fields = records[0].fields;
  return fields[fields.size() - 1 - index];
}

// The record row's 结果 and its last field (锁定状态).
inline std::string outcome_field(const std::string& row) { return field_from_end(row, 2); }
inline std::string last_field(const std::string& row) { return field_from_end(row, 0); }

// Starts a scan by the program's start button when the program may move its
// window as the scan starts (so the button's look cannot tell the end): waits
// until the board has seen `count` cells opened and then nothing new for a
// second and a half (longer than any wait of a cell's steps).
inline void scan_until_opened(Desktop& desk, const e2e::MainWindow& main, std::size_t count) {
  auto& x = desk.x();
  x.click(main.start_button.cx(), main.start_button.cy());
  x.move_pointer(x.park_point().first, x.park_point().second);
  wait_for_opens(desk, count);
  std::size_t seen = 0;
  auto since = std::chrono::steady_clock::now();
  e2e::wait_until(
      [&] {
        const auto state = e2e::read_state(desk.state_file());
        const std::size_t now = state ? (*state)["events"].size() : 0;
        if (now != seen) {
          seen = now;
          since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > 1500ms;
      },
      30s, 100ms);
}

}  // namespace e2e
