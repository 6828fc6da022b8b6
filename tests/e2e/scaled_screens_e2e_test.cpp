// The whole program on scaled desktops (a larger text DPI through Xft.dpi, and
// a scale asked of Qt through QT_SCALE_FACTOR), on a window manager without a
// compositor: calibrating through the overlays stores the board's physical
// pixels, and a scan with that calibration locks exactly the fitting items.
// Under Wine (tests/windows/scan-under-wine.sh) the text DPI is Windows'
// display scale (LogPixels) and the programs are the Windows zip's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

struct Scale {
  const char* name;
  int xft_dpi;                  // 0: none set (96)
  const char* qt_scale_factor;  // nullptr: not set
};

// Large enough for the program's window beside the board at 150 %.
constexpr std::pair<int, int> kScreen{2400, 1440};

// How the overlay shows a pixel of the screen beneath it: 60 % white over it.
double dimmed(double value) { return 0.4 * value + 0.6 * 255; }

// Mean distance of `shot` from the dimmed `beneath`, per channel.
double distance_from_dimmed(const cv::Mat& shot, const cv::Mat& beneath) {
  if (shot.size() != beneath.size() || shot.empty()) return 255;
  double sum = 0;
  for (int y = 0; y < shot.rows; ++y)
    for (int x = 0; x < shot.cols; ++x)
      for (int c = 0; c < 3; ++c)
        sum += std::abs(shot.at<cv::Vec3b>(y, x)[c] - dimmed(beneath.at<cv::Vec3b>(y, x)[c]));
  return sum / (shot.total() * 3.0);
}

class ScaledScreens : public ::testing::TestWithParam<Scale> {};

TEST_P(ScaledScreens, CalibrationThroughTheOverlaysThenAScanLocksExactlyTheFittingItems) {
  const Scale scale = GetParam();
  std::vector<Item> items = {mixed_item(0), mixed_item(1), mixed_item(4), mixed_item(3), mixed_item(2),
                             other(Rarity::green)};
  items[2].locked = true;
  Desktop desk(items, /*with_board=*/false, {}, kScreen);
  auto& x = desk.x();
  if (scale.xft_dpi != 0) desk.set_text_dpi(scale.xft_dpi);
  desk.start_board();
  if (scale.qt_scale_factor != nullptr) desk.set_app_env("QT_SCALE_FACTOR", scale.qt_scale_factor);
  write_weapon_csv(desk.dir() / "weapon_data.csv", kWeapons);
  // An earlier grid, which a cancelled grid step must leave as it is.
  const auto old_grid = nlohmann::ordered_json::parse(
      R"({"p11": [150, 200], "p12": [240, 200], "rx": 150, "ry": 200, "rdx": 90, "rdy": 90})");
  veltrane::write_file_atomically(desk.dir() / "config.json",
                                  veltrane::dump_json_layout(nlohmann::ordered_json{{"grid", old_grid}}));

  const auto main = desk.start_app();
  ASSERT_NE(main.window, 0u);
  ASSERT_EQ(main.calibration_buttons.size(), 4u) << "the four calibration buttons were not found";
  // The window grows with its text and stays on the screen.
  const int text_scale_percent = scale.qt_scale_factor ? static_cast<int>(std::stod(scale.qt_scale_factor) * 100)
                                                       : (scale.xft_dpi ? scale.xft_dpi : 96) * 100 / 96;
  EXPECT_GE(main.box.w, 540 * text_scale_percent / 100 - 2) << "the window did not grow with its text";
  EXPECT_LE(main.box.x + main.box.w, kScreen.first);
  EXPECT_LE(main.box.y + main.box.h, kScreen.second);

  const auto& g = desk.geometry();
  const int ox = desk.origin_x(), oy = desk.origin_y();
  BoardModel layout(g, items);
  const board::Rect cell = layout.cell_rect(0);
  // A part of the board that no guide picture covers, and how it looks.
  const Box beneath{ox + cell.x, oy + cell.y, 2 * g.pitch, g.cell};
  const cv::Mat before = x.capture(beneath);
  // The screen shows an overlay: the board beneath is dimmed. On a loaded
  // machine an overlay may take a while to stand.
  const auto wait_for_overlay = [&] {
    EXPECT_TRUE(wait_until([&] { return distance_from_dimmed(x.capture(beneath), before) < 6.0; }, 10s, 100ms))
        << "no overlay showed the board beneath it, dimmed";
    std::this_thread::sleep_for(300ms);
  };
  const auto open = [&](int button) {
    x.click(main.calibration_buttons[button].cx(), main.calibration_buttons[button].cy());
    wait_for_overlay();
  };
  const auto wait_for_board = [&] {
    EXPECT_TRUE(wait_until([&] { return mean_difference(x.capture(beneath), before) < 3.0; }, 10s, 100ms))
        << "the overlay did not close";
  };
  // The next point overlay of the grid stands once the prompt in the middle
  // of the screen has changed.
  const Box prompt{kScreen.first / 2 - 200, kScreen.second / 2 - 40, 400, 80};
  const auto pick_and_wait_for_next = [&](int px, int py) {
    const cv::Mat shown = x.capture(prompt);
    x.click(px, py);
    EXPECT_TRUE(wait_until([&] { return mean_difference(x.capture(prompt), shown) > 2.0; }, 10s, 100ms))
        << "the next pick's overlay did not open";
    std::this_thread::sleep_for(300ms);
  };
  const auto config = [&] {
    return veltrane::parse_config_text(veltrane::read_file_bytes(desk.dir() / "config.json")).value();
  };
  // The cell size. The overlay shows the board beneath it, dimmed, without a
  // compositor too, also once its guide picture has gone.
  open(0);
  std::this_thread::sleep_for(3s);
  EXPECT_LT(distance_from_dimmed(x.capture(beneath), before), 6.0) << "the overlay does not show the board beneath it";
  x.drag(ox + cell.x, oy + cell.y, ox + cell.x + cell.w, oy + cell.y + cell.h);
  wait_for_board();

  // The OCR region.
  open(1);
  std::this_thread::sleep_for(3s);
  const board::Rect& region = g.ocr_region;
  x.drag(ox + region.x, oy + region.y, ox + region.x + region.w, oy + region.y + region.h);
  wait_for_board();

  // The grid, cancelled by Escape at its second pick: nothing is stored.
  open(2);
  pick_and_wait_for_next(ox + g.first_x, oy + g.first_y);
  x.type_key("Escape");
  wait_for_board();
  EXPECT_EQ(config()["grid"], old_grid) << "a cancelled grid step changed the grid";

  // The grid, three picks in a row, and the lock icon.
  open(2);
  pick_and_wait_for_next(ox + g.first_x, oy + g.first_y);
  pick_and_wait_for_next(ox + g.first_x + g.pitch, oy + g.first_y);
  x.click(ox + g.first_x, oy + g.first_y + g.pitch);
  wait_for_board();
  // The lock: once the guide picture has gone (a press on the picture does
  // nothing, and on a loaded machine it may still stand when the overlay does).
  open(3);
  std::this_thread::sleep_for(3s);
  x.click(ox + g.lock_x(), oy + g.lock_y());
  wait_for_board();
  x.move_pointer(x.park_point().first, x.park_point().second);

  // Physical pixels of the screen, whatever the scale. The step saves after
  // its overlay has closed.
  const auto expected = board::calibration_json(g, ox, oy);
  (void)wait_until([&] { return config()["lock"] == expected["lock"]; }, 10s, 100ms);
  const auto written = config();
  for (const char* member : {"roi", "grid", "lock", "matrix_size"})
    EXPECT_EQ(written[member], expected[member]) << member << "; the program's log:\n" << desk.log();
  EXPECT_TRUE(events_of(*e2e::read_state(desk.state_file()), "open").empty())
      << "the board was clicked while calibrating";

  // The scan, until the board has seen the five gold cells opened and then
  // nothing for a while.
  scan_until_opened(desk, main, 5);
  const auto state = desk.stop_board();
  expect_opened_once_and_fitting_locked(state, items, kWeapons, 5);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledScreens,
                         ::testing::Values(Scale{"dpi96", 96, nullptr}, Scale{"dpi120", 120, nullptr},
                                           Scale{"dpi144", 144, nullptr}, Scale{"QtScaleFactor150", 0, "1.5"}),
                         [](const ::testing::TestParamInfo<Scale>& info) { return std::string(info.param.name); });

}  // namespace
