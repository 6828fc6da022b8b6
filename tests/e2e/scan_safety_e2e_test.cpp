// The whole program against the practice board: a scan never acts on the
// wrong item or the wrong window, and leaves a record of what it did.
#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

// Gold items whose panels hold no text: the scan opens them quickly and
// reaches its first drag, after the fifth row, within seconds.
std::vector<Item> blank_gold_rows(int rows) {
  std::vector<Item> items(static_cast<std::size_t>(rows * 9), gold({}));
  items.push_back(other(Rarity::purple));
  return items;
}

// The program closed by its title bar while a drag holds the left button: the
// process ends, and the button is up afterwards (the server keeps a button
// that a client pressed down after the client is gone).
TEST(ScanSafety, ClosingTheProgramDuringADragLeavesTheButtonUp) {
  Desktop desk(blank_gold_rows(7));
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

}  // namespace
