// The practice board driven through the real X11 backend, as the scan drives
// the game: found by its title, captured, clicked and dragged at screen points.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include <opencv2/core.hpp>

#include "gamewindow/pixels.hpp"
#include "platform/steady_clock.hpp"
#include "platform/x11/x11_backend.hpp"
#include "tests/e2e/harness.hpp"
#include "tools/practice-board/board_model.hpp"
#include "util/files.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class BoardOnX : public ::testing::TestWithParam<bool> {};

std::vector<nlohmann::json> events_of(const nlohmann::json& state, const std::string& kind) {
  std::vector<nlohmann::json> out;
  for (const auto& e : state["events"])
    if (e["kind"] == kind) out.push_back(e);
  return out;
}

TEST_P(BoardOnX, TakesTheScansCapturesClicksAndDragsAtItsOwnPlace) {
  const bool chinese_title = GetParam();
  e2e::XSession x(1600, 900);
  e2e::TempDir dir;
  // Row 1: gold, purple, gold (locked), then gold; six more gold rows.
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 63; ++i) {
    const bool purple = i == 1;
    items.push_back({{"rarity", purple ? "purple" : "gold"},
                     {"lines", {"攻击力提升 +15%", "暴击率提升 +8%"}},
                     {"locked", i == 2}});
  }
  veltrane::write_file_atomically(dir.path() / "inventory.json", nlohmann::json{{"items", items}}.dump());
  const auto state_file = dir.path() / "state.json";
  std::vector<std::string> argv = {e2e::board_exe().string(), "--size", "1280x720", "--pos", "40,30",
                                   "--inventory", (dir.path() / "inventory.json").string(), "--state",
                                   state_file.string(), "--live-state"};
  if (chinese_title) argv.push_back("--title-cn");
  e2e::Child board(argv, x.env(), dir.path(), dir.path() / "board.log");
  ASSERT_TRUE(x.find_window(chinese_title ? "终末地" : "Endfield").has_value());
  std::this_thread::sleep_for(300ms);

  auto windows = veltrane::x11::make_window_access(x.display());
  auto injector = veltrane::x11::make_mouse(x.display());
  veltrane::SteadyClock clock;
  veltrane::MouseInput mouse(*injector, clock);
  const auto g = board::geometry_for(1280, 720);

  const auto handle = windows->find_game_window();
  ASSERT_TRUE(handle.has_value());
  // What the check before a scan asks of the window: shown, at its size.
  const veltrane::GameWindowFacts facts = windows->facts(*handle);
  EXPECT_FALSE(facts.minimised);
  EXPECT_EQ(facts.client_size, (veltrane::ClientSize{1280, 720}));
  const auto origin = windows->game_origin();
  ASSERT_TRUE(origin.has_value());
  const auto placed = e2e::read_state(state_file);
  ASSERT_TRUE(placed.has_value());
  EXPECT_EQ(origin->x, (*placed)["window"]["x"]);
  EXPECT_EQ(origin->y, (*placed)["window"]["y"]);

  // The gold test on the backend's capture sees the purple cell.
  const auto row_capture = windows->capture_window(handle);
  ASSERT_EQ(row_capture.rows, 720);
  ASSERT_EQ(row_capture.cols, 1280);
  for (int col = 0; col < 4; ++col) {
    const bool gold = veltrane::is_gold(
        veltrane::crop_cell(row_capture, g.first_x + col * g.pitch, g.first_y, {g.cell, g.cell}));
    EXPECT_EQ(gold, col != 1) << "column " << col + 1;
  }

  // Open the first item, read its lock, lock it; open the third: locked already.
  // Each change must show in the capture soon (the scan waits its speed).
  const auto capture_reads = [&](bool locked) {
    return e2e::wait_until(
        [&] {
          return veltrane::is_already_locked(windows->capture_window(handle), g.lock_x(), g.lock_y()) == locked;
        },
        3s, 10ms);
  };
  mouse.click_at(origin->x + g.first_x, origin->y + g.first_y);
  EXPECT_TRUE(capture_reads(false)) << "the opened item's icon reads unlocked";

  mouse.click_at(origin->x + g.lock_x(), origin->y + g.lock_y());
  EXPECT_TRUE(capture_reads(true)) << "a lock click turns the icon locked";
  mouse.click_at(origin->x + g.first_x + 2 * g.pitch, origin->y + g.first_y);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(capture_reads(true)) << "the third item is locked already";
  // The unlocked first item again, then the locked third: the icon follows.
  mouse.click_at(origin->x + g.first_x + 3 * g.pitch, origin->y + g.first_y);
  EXPECT_TRUE(capture_reads(false));

  // The scan's drag: press at the fifth row's middle cell, sixteen moves up by
  // the distance, release.
  const int sx = origin->x + g.first_x + 4 * g.pitch, sy = origin->y + g.first_y + 4 * g.pitch;
  mouse.move_cursor_to(sx, sy);
  mouse.press_left();
  clock.sleep(0.1);
  for (int s = 0; s < 16; ++s) {
    mouse.move_cursor_to(sx, static_cast<int>(sy - g.pitch * (s / 15.0)));
    clock.sleep(0.01);
  }
  mouse.release_left();
  // The sixth row now stands where the fifth stood: clicking there opens item 45.
  std::this_thread::sleep_for(200ms);
  mouse.click_at(origin->x + g.first_x, origin->y + g.first_y + 4 * g.pitch);

  ASSERT_TRUE(e2e::wait_until(
      [&] {
        const auto s = e2e::read_state(state_file);
        return s && events_of(*s, "open").size() == 4;
      },
      5s));
  board.stop();
  const auto state = e2e::read_state(state_file);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ((*state)["scroll"], g.pitch);
  const auto drags = events_of(*state, "drag");
  ASSERT_EQ(drags.size(), 1u);
  EXPECT_EQ(drags[0]["dy"], g.pitch);
  const auto opens = events_of(*state, "open");
  ASSERT_EQ(opens.size(), 4u);
  EXPECT_EQ(opens[0]["item"], 0);
  EXPECT_EQ(opens[1]["item"], 2);
  EXPECT_EQ(opens[2]["item"], 3);
  EXPECT_EQ(opens[3]["item"], 45);
  EXPECT_EQ((*state)["items"][0]["locked"], true);
  EXPECT_EQ((*state)["items"][0]["lock_clicks"], 1);
  EXPECT_EQ((*state)["items"][2]["lock_clicks"], 0);
}

// The board's knobs as the backend sees them.
struct BoardKnobsOnX : ::testing::Test {
  e2e::XSession x{1600, 900};
  e2e::TempDir dir;

  fs::path inventory() {
    nlohmann::json items = nlohmann::json::array();
    const char* lines[][2] = {{"攻击力提升 +15%", "暴击率提升 +8%"}, {"生命值提升 +600", "治疗效率提升 +11%"}};
    for (int i = 0; i < 18; ++i) items.push_back({{"rarity", "gold"}, {"lines", {lines[i % 2][0], lines[i % 2][1]}}});
    const auto file = dir.path() / "inventory.json";
    veltrane::write_file_atomically(file, nlohmann::json{{"items", items}}.dump());
    return file;
  }

  // A board at 40,30 with its own state file and these knobs.
  std::unique_ptr<e2e::Child> start_board(const std::string& name, std::vector<std::string> knobs) {
    std::vector<std::string> argv = {e2e::board_exe().string(), "--size", "1280x720", "--pos", "40,30", "--inventory",
                                     inventory().string(), "--state", (dir.path() / (name + ".json")).string(),
                                     "--live-state"};
    argv.insert(argv.end(), knobs.begin(), knobs.end());
    auto board = std::make_unique<e2e::Child>(argv, x.env(), dir.path(), dir.path() / (name + ".log"));
    EXPECT_TRUE(e2e::wait_until([&] { return e2e::read_state(dir.path() / (name + ".json")).has_value(); }, 15s));
    return board;
  }
  nlohmann::json state(const std::string& name) {
    const auto s = e2e::read_state(dir.path() / (name + ".json"));
    return s ? *s : nlohmann::json{};
  }

  // Clicks at a screen point until the board `name` has got the press (on a
  // loaded machine a board just started may not take the first one yet).
  bool click_until_received(const std::string& name, int x_at, int y_at) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      x.click(x_at, y_at);
      x.move_pointer(x.park_point().first, x.park_point().second);
      if (e2e::wait_until([&] { return state(name)["input"]["presses"] == 1; }, 3s)) return true;
    }
    return false;
  }
};

// What the program's capture reads of a stuttering board: through each stall
// one picture, whatever the fade or a click does meanwhile; between stalls it
// goes on. Long stalls and long times between them, so that on a loaded
// machine a frame painted just before a stall has landed before the stall's
// captures that are compared, and the board gets to draw between stalls.
TEST_F(BoardKnobsOnX, StutterHoldsWhatTheCaptureReadsThroughEachStall) {
  constexpr int kStall = 300, kPeriod = 600, kSettle = 120;
  auto board = start_board("board", {"--stutter", std::to_string(kStall) + "/" + std::to_string(kPeriod),
                                     "--panel-fade", "3000"});
  ASSERT_TRUE(x.find_window("Endfield").has_value());
  std::this_thread::sleep_for(300ms);
  const std::int64_t epoch = state("board")["stutter"]["epoch_ms"];
  const auto stall_of = [&](std::int64_t t) -> std::optional<std::int64_t> {
    const std::int64_t phase = (t - epoch) % kPeriod;
    if (phase < kPeriod - kStall + kSettle) return std::nullopt;
    return (t - epoch) / kPeriod;
  };
  const auto stall_start = [&](std::int64_t index) { return epoch + index * kPeriod + (kPeriod - kStall); };

  auto windows = veltrane::x11::make_window_access(x.display());
  auto injector = veltrane::x11::make_mouse(x.display());
  veltrane::SteadyClock clock;
  veltrane::MouseInput mouse(*injector, clock);
  const auto g = board::geometry_for(1280, 720);
  const auto handle = windows->find_game_window();
  ASSERT_TRUE(handle.has_value());
  const auto origin = windows->game_origin();
  ASSERT_TRUE(origin.has_value());
  const cv::Rect panel(g.panel.x, g.panel.y, g.panel.w, g.panel.h);
  const cv::Rect second_cell(g.first_x + g.pitch - g.cell / 2, g.first_y - g.cell / 2, g.cell, g.cell);

  struct Shot {
    std::int64_t from, to;
    cv::Mat image;
  };
  const auto shoot = [&] {
    Shot s;
    s.from = e2e::now_ms();
    s.image = windows->capture_window(handle);
    s.to = e2e::now_ms();
    return s;
  };
  const auto same = [](const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; };
  // Captures taken wholly inside the settled part of one stall.
  const auto in_stall = [&](const Shot& s) -> std::optional<std::int64_t> {
    const auto a = stall_of(s.from), b = stall_of(s.to);
    return a && b && *a == *b ? a : std::nullopt;
  };

  // Open the first item: its panel fades in over 3 s, through five stalls.
  mouse.click_at(origin->x + g.first_x, origin->y + g.first_y);
  std::vector<Shot> shots;
  const std::int64_t until = e2e::now_ms() + 3000;
  while (e2e::now_ms() < until) {
    shots.push_back(shoot());
    ASSERT_FALSE(shots.back().image.empty());
    std::this_thread::sleep_for(8ms);
  }
  std::map<std::int64_t, cv::Mat> held;  // each stall's picture of the panel
  for (const auto& s : shots) {
    const auto stall = in_stall(s);
    if (!stall) continue;
    const cv::Mat now = s.image(panel);
    const auto [it, first] = held.emplace(*stall, now.clone());
    if (!first) ASSERT_TRUE(same(it->second, now)) << "the panel changed in stall " << *stall << " at " << s.from;
  }
  ASSERT_GE(held.size(), 3u) << "too few stalls seen";
  // The fade went on between stalls (on a busy machine the board may miss
  // the time between two stalls, as a game would: not between every two).
  std::size_t pictures = 1;
  for (auto it = held.begin(); std::next(it) != held.end(); ++it) pictures += !same(it->second, std::next(it)->second);
  EXPECT_GE(pictures, 2u) << "the fade never went on";

  // A click early in a stall: neither the selection nor the panel shows it
  // before the stall ends; then both do.
  const auto before = shoot().image;
  const std::int64_t next = stall_start((e2e::now_ms() - epoch) / kPeriod + 1);
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::milliseconds(next + 20)));
  mouse.click_at(origin->x + g.first_x + g.pitch, origin->y + g.first_y);
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::milliseconds(next + kSettle)));
  const auto during = shoot();
  ASSERT_EQ(in_stall(during), stall_of(next + kSettle)) << "the click came too late to check (a loaded machine)";
  EXPECT_TRUE(same(during.image(second_cell), before(second_cell))) << "the selection showed in the stall";
  EXPECT_TRUE(e2e::wait_until([&] { return !same(shoot().image(second_cell), before(second_cell)); }, 3s))
      << "the selection never showed";
  EXPECT_EQ(events_of(state("board"), "open").size(), 2u);
}

// The walk's knobs: after the first click on a cell the board moves, then
// minimises itself; a board beneath, titled 终末地, gets what then falls on it,
// and its state says so, while the game board's says it got one click.
TEST_F(BoardKnobsOnX, MovesAndMinimisesAfterTheFirstCellClickAndABoardBeneathRecordsWhatReachesIt) {
  auto beneath = start_board("beneath", {"--title-cn"});
  ASSERT_TRUE(x.find_window("终末地").has_value());
  auto game = start_board("game", {"--move-after", "300:500,200", "--minimise-after", "1500"});
  const auto window = x.find_window("Endfield");
  ASSERT_TRUE(window.has_value());
  std::this_thread::sleep_for(300ms);
  const auto g = board::geometry_for(1280, 720);
  auto windows = veltrane::x11::make_window_access(x.display());

  ASSERT_TRUE(click_until_received("game", 40 + g.first_x, 30 + g.first_y));
  ASSERT_EQ(state("beneath")["input"]["presses"], 0) << "the board beneath was not beneath";
  ASSERT_TRUE(e2e::wait_until([&] { return x.window_box(*window).x == 500; }, 5s)) << "the board did not move";
  EXPECT_EQ(x.window_box(*window).y, 200);
  // Where cell 1-1 stood, the board beneath now shows.
  x.click(40 + g.first_x, 30 + g.first_y);
  x.move_pointer(x.park_point().first, x.park_point().second);
  const auto handle = windows->find_game_window();
  ASSERT_TRUE(handle.has_value());
  EXPECT_TRUE(e2e::wait_until([&] { return windows->facts(*handle).minimised; }, 5s)) << "not minimised";

  const auto game_state = state("game");
  EXPECT_EQ(game_state["input"]["presses"], 1);
  EXPECT_EQ(events_of(game_state, "open").size(), 1u);
  ASSERT_EQ(game_state["window_actions"].size(), 2u);
  EXPECT_EQ(game_state["window_actions"][0]["kind"], "move");
  EXPECT_EQ(game_state["window_actions"][1]["kind"], "minimise");
  const std::int64_t first_click = events_of(game_state, "open")[0]["time_ms"];
  EXPECT_GE(game_state["window_actions"][0]["time_ms"].get<std::int64_t>() - first_click, 300);
  EXPECT_GE(game_state["window_actions"][1]["time_ms"].get<std::int64_t>() - first_click, 1500);
  EXPECT_TRUE(e2e::wait_until([&] { return state("beneath")["input"]["presses"] == 1; }, 3s));
  const auto beneath_state = state("beneath");
  EXPECT_EQ(beneath_state["title"], "终末地");
  ASSERT_EQ(events_of(beneath_state, "open").size(), 1u);
  EXPECT_EQ(events_of(beneath_state, "open")[0]["item"], 0);
}

// A second board raised over the game mid-way: what falls there from then on
// is in its state, and the game board's says it got nothing more.
TEST_F(BoardKnobsOnX, ABoardRaisedOverTheGameRecordsTheClicksThatFallOnIt) {
  auto cover = start_board("cover", {"--title-cn"});
  const auto cover_window = x.find_window("终末地");
  ASSERT_TRUE(cover_window.has_value());
  auto game = start_board("game", {});
  ASSERT_TRUE(x.find_window("Endfield").has_value());
  std::this_thread::sleep_for(300ms);
  const auto g = board::geometry_for(1280, 720);
  ASSERT_TRUE(click_until_received("game", 40 + g.first_x, 30 + g.first_y));
  EXPECT_EQ(state("cover")["input"]["presses"], 0);

  x.raise_window(*cover_window);
  std::this_thread::sleep_for(300ms);
  x.click(40 + g.first_x + g.pitch, 30 + g.first_y);
  x.click(40 + g.panel.x + 30, 30 + g.panel.y + 300);  // the panel, no cell: still recorded
  x.move_pointer(x.park_point().first, x.park_point().second);
  EXPECT_TRUE(e2e::wait_until([&] { return state("cover")["input"]["presses"] == 2; }, 5s));
  EXPECT_EQ(events_of(state("cover"), "open").size(), 1u);
  EXPECT_EQ(state("game")["input"]["presses"], 1);
  EXPECT_EQ(state("game")["input"]["releases"], 1);
}

INSTANTIATE_TEST_SUITE_P(Titles, BoardOnX, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Chinese") : std::string("English"); });

}  // namespace
