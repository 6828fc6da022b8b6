// The region and point overlays on real widgets (offscreen platform).
#include "calibration/overlays.hpp"

#include "base/build_config.hpp"
#include "util/files.hpp"
#include "util/resources.hpp"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "overlay_fixtures.hpp"

namespace veltrane {
namespace {

using namespace testing_support;

struct Region {
  int x, y, width, height;
  friend bool operator==(const Region&, const Region&) = default;
};

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override { use_left_monitor_layout(monitors); }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible()) w->close();
    }
    settle();
  }

  // Opens a region overlay that records its callback and what was shown then.
  SelectionOverlay* open_region(const QString& picture = {}) {
    return new SelectionOverlay(nullptr, monitors, picture, [this](int x, int y, int w, int h) {
      results.push_back({x, y, w, h});
      windows_shown_at_callback = shown_window("selection_overlay") != nullptr || shown_window("guide_picture");
    });
  }

  FakeMonitors monitors;
  std::vector<Region> results;
  bool windows_shown_at_callback = false;
};

TEST_F(OverlayTest, RegionOverlayCoversTheVirtualScreenFramelessAndOnTop) {
  SelectionOverlay* overlay = open_region();
  QWidget* top = overlay->top();
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->isVisible());
  EXPECT_EQ(top->geometry(), QRect(-800, 0, 2720, 1080));
  EXPECT_TRUE(top->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(top->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  // Opaque over a still picture of the screens, or 60 % opaque white where
  // the platform cannot grab them.
  EXPECT_DOUBLE_EQ(top->windowOpacity(), still_of_screens(monitors.virtual_screen()).isNull() ? 0.6 : 1.0);
  EXPECT_EQ(overlay->canvas()->geometry(), top->rect());
  EXPECT_EQ(overlay->canvas()->cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(overlay->img_win(), nullptr);  // no picture asked for
}

TEST_F(OverlayTest, DragIsReportedInScreenCoordinatesAfterTheOverlayClosed) {
  SelectionOverlay* overlay = open_region();
  QPointer<QWidget> canvas = overlay->canvas();
  drag(canvas, {100, 50}, {300, 200});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], (Region{-700, 50, 200, 150}));
  EXPECT_FALSE(windows_shown_at_callback);
  settle();
  EXPECT_TRUE(shown_windows("selection_overlay").isEmpty());
  EXPECT_TRUE(canvas.isNull());

  // The same two corners dragged the other way give the same rectangle.
  drag(open_region()->canvas(), {300, 200}, {100, 50});
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1], results[0]);
}

TEST_F(OverlayTest, DraggedRectangleIsABlueOutlineWithoutFill) {
  SelectionOverlay* overlay = open_region();
  QWidget* canvas = overlay->canvas();
  press(canvas, {100, 50});
  move_held(canvas, {300, 200});
  const QImage image = canvas->grab(QRect(0, 0, 400, 300)).toImage();
  EXPECT_EQ(QColor(image.pixel(200, 50)), QColor(Qt::blue));   // top side
  EXPECT_EQ(QColor(image.pixel(200, 48)), QColor(Qt::blue));   // 4 px wide
  EXPECT_EQ(QColor(image.pixel(200, 51)), QColor(Qt::blue));
  EXPECT_EQ(QColor(image.pixel(299, 125)), QColor(Qt::blue));  // right side follows the pointer
  EXPECT_EQ(QColor(image.pixel(200, 125)), QColor(Qt::white));  // no fill
  EXPECT_EQ(QColor(image.pixel(200, 44)), QColor(Qt::white));
  EXPECT_TRUE(results.empty());
}

TEST_F(OverlayTest, CancelsAndTooSmallRectanglesCloseWithoutCallback) {
  struct Case {
    const char* what;
    std::function<void(SelectionOverlay*)> act;
  } cases[] = {
      {"right press", [](SelectionOverlay* o) { press(o->canvas(), {50, 50}, Qt::RightButton); }},
      {"right press during a drag",
       [](SelectionOverlay* o) {
         press(o->canvas(), {50, 50});
         move_held(o->canvas(), {400, 400});
         press(o->canvas(), {400, 400}, Qt::RightButton);
       }},
      {"escape", [](SelectionOverlay* o) { send_key(o->top(), Qt::Key_Escape); }},
      {"escape during a drag",
       [](SelectionOverlay* o) {
         press(o->canvas(), {50, 50});
         send_key(o->canvas(), Qt::Key_Escape);
       }},
      {"closed by the window manager during a drag",
       [](SelectionOverlay* o) {
         press(o->canvas(), {50, 50});
         move_held(o->canvas(), {400, 400});
         o->top()->close();
       }},
      {"exactly 10 across", [](SelectionOverlay* o) { drag(o->canvas(), {50, 50}, {60, 900}); }},
      {"exactly 10 down", [](SelectionOverlay* o) { drag(o->canvas(), {50, 50}, {900, 60}); }},
      {"press and release without moving", [](SelectionOverlay* o) { drag(o->canvas(), {50, 50}, {50, 50}); }},
  };
  TempResources resources;
  resources.add_picture("guide.png", 300, 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QPointer<SelectionOverlay> overlay = open_region("guide.png");
    ASSERT_NE(overlay->img_win(), nullptr);
    c.act(overlay);
    EXPECT_FALSE(overlay->is_open());
    settle();
    EXPECT_TRUE(overlay.isNull());  // the overlay object is gone with its windows
    EXPECT_TRUE(shown_windows("selection_overlay").isEmpty());
    EXPECT_TRUE(shown_windows("guide_picture").isEmpty());
  }
  EXPECT_TRUE(results.empty());
}

TEST_F(OverlayTest, DragOrReleaseWithoutAnEarlierPressIsIgnored) {
  SelectionOverlay* overlay = open_region();
  move_held(overlay->canvas(), {500, 500});
  release(overlay->canvas(), {600, 600});
  EXPECT_TRUE(overlay->is_open());
  EXPECT_TRUE(results.empty());
  drag(overlay->canvas(), {20, 20}, {31, 31});  // 11 x 11 is large enough
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0], (Region{-780, 20, 11, 11}));
}

TEST_F(OverlayTest, FailureInTheCallbackGoesToStandardErrorAndTheProgramRunsOn) {
  auto* overlay = new SelectionOverlay(nullptr, monitors, {}, [](int, int, int, int) {
    throw std::runtime_error("disk full");
  });
  ::testing::internal::CaptureStderr();
  drag(overlay->canvas(), {100, 100}, {200, 200});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("disk full"), std::string::npos);
  settle();
  EXPECT_TRUE(shown_windows("selection_overlay").isEmpty());
}

TEST_F(OverlayTest, GuidePictureIsScaledToFitAndCentredOnThePrimaryMonitor) {
  struct Case {
    const char* what;
    QSize picture;
    ScreenRect virtual_screen, primary;
    QRect window;
  } cases[] = {
      {"scaled down", {980, 560}, {0, 0, 800, 600}, {0, 0, 800, 600}, {50, 100, 700, 400}},
      {"kept", {600, 300}, {0, 0, 800, 600}, {0, 0, 800, 600}, {100, 150, 600, 300}},
      {"wider than a narrow monitor", {700, 400}, {0, 0, 641, 600}, {0, 0, 641, 600}, {-30, 100, 700, 400}},
      {"primary right of another monitor", {700, 400}, {-800, 0, 2720, 1080}, {0, 0, 1920, 1080},
       {610, 340, 700, 400}},
      {"no primary reported", {700, 400}, {-800, 0, 2720, 1080}, {0, 0, 0, 0}, {210, 340, 700, 400}},
  };
  TempResources resources;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resources.add_picture("guide.png", c.picture.width(), c.picture.height());
    monitors.virtual_rect = c.virtual_screen;
    monitors.primary_rect = c.primary;
    SelectionOverlay* overlay = open_region("guide.png");
    ASSERT_NE(overlay->img_win(), nullptr);
    EXPECT_EQ(overlay->img_win()->geometry(), c.window);
    EXPECT_TRUE(overlay->img_win()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_DOUBLE_EQ(overlay->img_win()->windowOpacity(), 1.0);
    overlay->close();
    settle();
  }
}

TEST_F(OverlayTest, MissingOrUnreadablePictureGivesNoPictureWindow) {
  TempResources resources;
  resources.add_file("broken.png", "this is not a picture");
  for (const char* name : {"absent.png", "broken.png"}) {
    SCOPED_TRACE(name);
    SelectionOverlay* overlay = open_region(name);
    EXPECT_EQ(overlay->img_win(), nullptr);
    EXPECT_TRUE(shown_windows("guide_picture").isEmpty());
    drag(overlay->canvas(), {0, 0}, {50, 50});
    settle();
  }
  EXPECT_EQ(results.size(), 2u);
}

TEST_F(OverlayTest, PressOnThePictureDoesNothingAndThePictureGoesAfterThreeSeconds) {
  TempResources resources;
  resources.add_picture("guide.png", 300, 200);
  std::vector<QPoint> picks;
  QElapsedTimer opened;
  opened.start();
  PointOverlay* overlay = get_click(nullptr, monitors, "点击", [&](int x, int y) { picks.emplace_back(x, y); },
                                    "guide.png");
  QPointer<QWidget> picture = overlay->img_win();
  ASSERT_FALSE(picture.isNull());
  press(picture, {10, 10});
  release(picture, {10, 10});
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_TRUE(picks.empty());

  QTest::qWait(kGuideRaiseMs + 100);
  EXPECT_TRUE(picture && picture->isVisible());
  // Still there shortly before the three seconds are up (checked only when this
  // thread really got there in time), then gone. A busy machine may deliver the
  // removal late, so it is waited for with room to spare.
  (void)QTest::qWaitFor([&] { return picture.isNull() || opened.elapsed() >= kGuideRemoveMs - 300; },
                        kGuideRemoveMs);
  if (opened.elapsed() < kGuideRemoveMs - 50) {
    EXPECT_TRUE(picture && picture->isVisible());
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return picture.isNull(); }, kGuideRemoveMs + 5000));
  EXPECT_TRUE(overlay->isVisible());  // the overlay stays until a pick
}

TEST_F(OverlayTest, PickBeforeTheRaiseRemovesThePictureAndThePendingTimersDoNothing) {
  TempResources resources;
  resources.add_picture("guide.png", 300, 200);
  std::vector<QPoint> picks;
  QWidget root;
  PointOverlay* overlay =
      get_click(&root, monitors, "点击", [&](int x, int y) { picks.emplace_back(x, y); }, "guide.png");
  press(overlay, {900, 500});
  EXPECT_TRUE(shown_windows("guide_picture").isEmpty());
  QTest::qWait(kGuideRaiseMs + 50);
  settle();
  EXPECT_TRUE(shown_windows("guide_picture").isEmpty());
  EXPECT_EQ(picks, (std::vector<QPoint>{{100, 500}}));
}

TEST_F(OverlayTest, PointOverlayClosedFromOutsideTakesItsPictureAlongWithoutAPick) {
  TempResources resources;
  resources.add_picture("guide.png", 300, 200);
  bool picked = false;
  PointOverlay* overlay = get_click(nullptr, monitors, "点击", [&](int, int) { picked = true; }, "guide.png");
  overlay->close();
  settle();
  EXPECT_TRUE(shown_windows("guide_picture").isEmpty());
  EXPECT_TRUE(shown_windows("point_overlay").isEmpty());
  EXPECT_FALSE(picked);
}

TEST_F(OverlayTest, PointOverlayShowsARedBoldPromptInTheMiddle) {
  PointOverlay* overlay = get_click(nullptr, monitors, "点击锁定图标中心", [](int, int) {});
  EXPECT_EQ(overlay->geometry(), QRect(-800, 0, 2720, 1080));
  EXPECT_TRUE(overlay->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(overlay->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_DOUBLE_EQ(overlay->windowOpacity(), still_of_screens(monitors.virtual_screen()).isNull() ? 0.6 : 1.0);
  EXPECT_EQ(overlay->cursor().shape(), Qt::ArrowCursor);
  auto* label = qobject_cast<QLabel*>(overlay->prompt_label());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("点击锁定图标中心"));
  EXPECT_EQ(label->font().family(), QStringLiteral("微软雅黑"));
  EXPECT_EQ(label->font().pointSize(), 22);
  EXPECT_TRUE(label->font().bold());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
  // The middle of the virtual screen, not of either monitor.
  EXPECT_LE((label->geometry().center() - QPoint(1360, 540)).manhattanLength(), 2);
}

// Without a compositor a 60 %-opaque window shows white: the overlays draw the
// screens as they stood when they opened, under the white wash, themselves.
TEST_F(OverlayTest, OverlaysShowTheScreensBeneathDimmedThemselves) {
  QWidget beneath;
  beneath.setAutoFillBackground(true);
  QPalette palette = beneath.palette();
  palette.setColor(QPalette::Window, QColor(255, 0, 0));
  beneath.setPalette(palette);
  beneath.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  beneath.setGeometry(0, 0, 200, 200);
  beneath.show();
  settle();
  if (still_of_screens(monitors.virtual_screen()).isNull()) GTEST_SKIP() << "this platform cannot grab its screens";
  // The screen at (0, 0) lies 800 pixels into the virtual screen.
  const QPoint inside(800 + 100, 100);
  const QColor dimmed_red(255, 153, 153);
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
  };
  SelectionOverlay* region = open_region();
  const QImage region_shown = region->canvas()->grab().toImage();
  EXPECT_TRUE(near(region_shown.pixelColor(inside), dimmed_red)) << region_shown.pixelColor(inside).name().toStdString();
  region->close();
  PointOverlay* point = get_click(nullptr, monitors, "点击", [](int, int) {});
  const QImage point_shown = point->grab().toImage();
  EXPECT_TRUE(near(point_shown.pixelColor(inside), dimmed_red)) << point_shown.pixelColor(inside).name().toStdString();
  point->close();
}

// A right press or Escape closes the point overlay, with its picture, without
// a pick.
TEST_F(OverlayTest, PointOverlayIsCancelledByARightPressOrEscape) {
  TempResources resources;
  resources.add_picture("guide.png", 300, 200);
  for (const bool by_escape : {false, true}) {
    SCOPED_TRACE(by_escape ? "Escape" : "right press");
    bool picked = false;
    PointOverlay* overlay = get_click(nullptr, monitors, "点击", [&](int, int) { picked = true; }, "guide.png");
    QPointer<QWidget> guard(overlay);
    if (by_escape) {
      send_key(overlay, Qt::Key_Escape);
    } else {
      press(overlay, {100, 100}, Qt::RightButton);
    }
    if (guard) press(guard, {5, 5});  // a left press after the cancel picks nothing
    settle();
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(shown_windows("guide_picture").isEmpty());
    EXPECT_FALSE(picked);
  }
}

// The window system may hand the activation to another of the program's
// windows while an overlay stands (the previous pick's overlay closing): the
// overlay takes it back, so that Escape reaches it; its guide picture never
// takes it.
TEST_F(OverlayTest, PointOverlayTakesTheActivationBackFromTheProgramsOtherWindows) {
  TempResources resources;
  resources.add_picture("guide.png", 300, 200);
  QWidget main_window;
  main_window.show();
  PointOverlay* overlay = get_click(nullptr, monitors, "点击", [](int, int) {}, "guide.png");
  QPointer<QWidget> guard(overlay);
  settle();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == overlay; }, 2000));
  ASSERT_NE(shown_window("guide_picture"), nullptr);
  EXPECT_TRUE(shown_window("guide_picture")->testAttribute(Qt::WA_ShowWithoutActivating));

  main_window.activateWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == overlay; }, 2000))
      << "the overlay left the activation with the main window";
  send_key(overlay, Qt::Key_Escape);
  settle();
  EXPECT_TRUE(guard.isNull());
}

TEST_F(OverlayTest, PointOverlayPicksAtTheFirstLeftPress) {
  std::vector<QPoint> picks;
  bool shown_at_pick = true;
  PointOverlay* overlay = get_click(nullptr, monitors, "点：(1, 1)中心", [&](int x, int y) {
    picks.emplace_back(x, y);
    shown_at_pick = shown_window("point_overlay") != nullptr;
  });
  QPointer<QWidget> guard(overlay);

  // A press on the prompt picks the point under the pointer.
  const QPoint on_prompt = overlay->prompt_label()->geometry().center();
  press(overlay->childAt(on_prompt) ? overlay->childAt(on_prompt) : overlay, on_prompt);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0], on_prompt + QPoint(-800, 0));
  EXPECT_FALSE(shown_at_pick);
  if (guard) press(guard, {5, 5});  // a second press before deletion is not a second pick
  settle();
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(picks.size(), 1u);
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// The program's own pictures are found without any set-up and each opens as a
// guide picture that fits the box.
TEST(ShippedResources, IconAndGuidePicturesAreFoundAndReadable) {
  // A release build's tests stand in the build tree, not beside the shipped
  // files (the zip's own tests under Wine find them there).
  set_resource_root(build::kDevelopmentTree ? std::nullopt
                                            : std::optional<std::filesystem::path>(path_from_utf8(build::kSourceFolder)));
  const QImage icon(QString::fromStdString(path_to_utf8(resource_path("img/jizhi.ico"))));
  EXPECT_FALSE(icon.isNull());
  EXPECT_TRUE(resource_path("img/jizhi.ico").is_absolute());

  testing_support::FakeMonitors monitors;
  for (const char* name : {"guide_matrix.png", "guide_roi.png", "guide_grid.png", "guide_lock.png"}) {
    SCOPED_TRACE(name);
    QPointer<QWidget> picture = open_guide_picture(nullptr, monitors.primary_monitor(), name);
    ASSERT_FALSE(picture.isNull());
    EXPECT_LE(picture->width(), kGuideMaxWidth);
    EXPECT_LE(picture->height(), kGuideMaxHeight);
    EXPECT_GE(picture->width(), 400);  // large enough to be read
    delete picture.data();
  }
}

}  // namespace
}  // namespace veltrane
