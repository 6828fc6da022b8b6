// The practice board driven through the real X11 backend, as the scan drives
// the game: found by its title, captured, clicked and dragged at screen points.
#include <gtest/gtest.h>

#include <thread>

#include "gamewindow/pixels.hpp"
#include "platform/steady_clock.hpp"
#include "platform/x11/x11_backend.hpp"
#include "tests/e2e/harness.hpp"
#include "tools/practice-board/board_model.hpp"
#include "util/files.hpp"

namespace {

using namespace std::chrono_literals;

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
  const auto origin = windows->get_game_rect();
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

INSTANTIATE_TEST_SUITE_P(Titles, BoardOnX, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Chinese") : std::string("English"); });

}  // namespace
