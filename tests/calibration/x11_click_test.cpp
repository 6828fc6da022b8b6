// Clicks through the real overlays on an X server with a window manager,
// with the pointer and keyboard driven by xdotool (run under with_xvfb.sh).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QWindow>
#include <gtest/gtest.h>

#include "calibration/qt_monitors.hpp"
#include "overlay_fixtures.hpp"
#include "tests/support/qt_wait.hpp"

namespace veltrane {
namespace {

using namespace testing_support;
using testing::wait_until;
using json = nlohmann::ordered_json;

void xdotool(const std::string& args) {
  const std::string command = "xdotool " + args;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

bool exposed(const char* object_name) {
  QWidget* w = shown_window(object_name);
  return w && w->windowHandle() && w->windowHandle()->isExposed();
}

class X11ClickTest : public ::testing::Test, protected CalibrationRig<QtMonitorGeometry> {
 protected:
  void SetUp() override {
    record.on_saved([this] { ++saves; });
    window.origin = ScreenPoint{100, 50};
    root.setWindowTitle("main");
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible()) w->close();
    }
    settle();
  }

  int saves = 0;
};

// What the window manager and the compositor are told about an X window.
std::string xprop(WId window, const char* property) {
  const std::string command = "xprop -id " + std::to_string(window) + " " + property;
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The overlay draws the screen beneath it dimmed itself (a still picture), so
// it asks no compositor for transparency: opaque, the same with or without one.
TEST_F(X11ClickTest, OverlayIsAboveAndOpaqueOverTheWholeScreen) {
  calibration.set_lock();
  ASSERT_TRUE(wait_until([] { return exposed("point_overlay"); }));
  QWidget* overlay = shown_window("point_overlay");
  EXPECT_NE(xprop(overlay->winId(), "_NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos);
  const std::string opacity = xprop(overlay->winId(), "_NET_WM_WINDOW_OPACITY");
  EXPECT_TRUE(opacity.find("not found") != std::string::npos || opacity.find("4294967295") != std::string::npos)
      << opacity;
  EXPECT_EQ(overlay->frameGeometry(), QRect(0, 0, 1920, 1080));  // no frame added
  xdotool("mousemove 1800 1000 click 1");
  ASSERT_TRUE(wait_until([&] { return saves == 1; }));
  EXPECT_EQ(data()["lock"], json::parse("[1700, 950]"));
}

TEST_F(X11ClickTest, DraggingOverTheRegionOverlayStoresTheOcrRegion) {
  ASSERT_EQ(monitors.virtual_screen(), (ScreenRect{0, 0, 1920, 1080}));
  calibration.set_ocr_region();
  ASSERT_TRUE(wait_until([] { return exposed("selection_overlay") && exposed("guide_picture"); }));
  QApplication::processEvents();
  xdotool("mousemove 500 300 mousedown 1 mousemove 600 380 mousemove 900 500 mouseup 1");
  ASSERT_TRUE(wait_until([&] { return saves == 1; }));
  EXPECT_EQ(data()["roi"], json::parse("[400, 250, 400, 200]"));
  settle();
  EXPECT_TRUE(shown_windows("selection_overlay").isEmpty());
  EXPECT_TRUE(shown_windows("guide_picture").isEmpty());
}

TEST_F(X11ClickTest, PictureSwallowsPressesAndEscapeCancels) {
  calibration.set_cell_size();
  ASSERT_TRUE(wait_until([] { return exposed("selection_overlay") && exposed("guide_picture"); }));
  wait_until([] { return false; }, 150);  // past the 50 ms raise
  // The picture is centred on the screen and on top: a drag on it does nothing.
  xdotool("mousemove 960 540 mousedown 1 mousemove 1000 600 mouseup 1");
  wait_until([] { return false; }, 300);
  EXPECT_TRUE(exposed("selection_overlay"));
  EXPECT_TRUE(exposed("guide_picture"));
  xdotool("key Escape");
  ASSERT_TRUE(wait_until([] { return shown_windows("selection_overlay").isEmpty(); }));
  EXPECT_TRUE(shown_windows("guide_picture").isEmpty());
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(data(), default_config());
}

TEST_F(X11ClickTest, ThreeClicksCalibrateTheGrid) {
  calibration.set_grid();
  const std::pair<int, int> picks[] = {{300, 200}, {400, 205}, {310, 290}};
  for (const auto& [x, y] : picks) {
    ASSERT_TRUE(wait_until([] { return exposed("point_overlay"); }));
    QPointer<QWidget> overlay = shown_window("point_overlay");
    // Clear of the guide picture, which covers the middle of the screen.
    xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    // Each pick closes its overlay; the next one opens at once.
    ASSERT_TRUE(wait_until([&] { return overlay.isNull() || !overlay->isVisible(); }));
  }
  ASSERT_TRUE(wait_until([&] { return saves == 1; }));
  EXPECT_EQ(data()["grid"].dump(), R"({"p11":[300,200],"p12":[400,205],"rx":200,"ry":150,"rdx":100,"rdy":90})");
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) {
    std::fprintf(stderr, "needs an X display: run under with_xvfb.sh\n");
    return 1;
  }
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
