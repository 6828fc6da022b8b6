// Every calibration step that cannot finish tells the user why, in Chinese,
// in a box, beside the log file's line.
#include <fstream>

#include <QLabel>
#include <gtest/gtest.h>

#include "calibration/calibration.hpp"
#include "overlay_fixtures.hpp"
#include "tests/support/recording_boxes.hpp"

namespace veltrane {
namespace {

using namespace testing_support;

struct FailureRig : CalibrationRig<FakeMonitors> {
  ~FailureRig() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w != &root) w->close();
    }
    settle();
  }
  void pick(QPoint at) {
    const auto found = shown_windows("point_overlay");
    ASSERT_EQ(found.size(), 1);
    press(found[0], found[0]->mapFromGlobal(at));
    settle();
  }
  testing::RecordingBoxes boxes;
};

TEST(CalibrationFailures, NoGameWindowIsToldInABoxForEveryStepThatNeedsIt) {
  FailureRig rig;
  Calibration calibration(&rig.root, rig.record, rig.window, rig.monitors, &rig.boxes);
  rig.window.origin.reset();
  ::testing::internal::CaptureStderr();
  calibration.set_ocr_region();
  drag(shown_window("selection_overlay")->findChild<QWidget*>("selection_canvas"), {500, 300}, {900, 500});
  calibration.set_lock();
  rig.pick({900, 700});
  calibration.set_grid();
  rig.pick({300, 200});
  rig.pick({400, 205});
  EXPECT_EQ(rig.boxes.boxes.size(), 2u) << "the first two grid picks need no window";
  rig.pick({310, 290});
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("no game window"), std::string::npos);

  const testing::RecordedBox told{BoxKind::warning, kCalibrationFailedTitle, kNoGameWindowText};
  EXPECT_EQ(rig.boxes.boxes, (std::vector<testing::RecordedBox>(3, told)));

  // The cell size needs no window: no box.
  calibration.set_cell_size();
  drag(shown_window("selection_overlay")->findChild<QWidget*>("selection_canvas"), {0, 0}, {50, 60});
  EXPECT_EQ(rig.boxes.boxes.size(), 3u);
}

TEST(CalibrationFailures, AFailedSaveIsToldWithTheFileAndTheFix) {
  FailureRig rig;
  ConfigRecord unsaved(rig.folder / "missing" / "config.json");
  Calibration calibration(&rig.root, unsaved, rig.window, rig.monitors, &rig.boxes);
  ::testing::internal::CaptureStderr();
  calibration.set_cell_size();
  drag(shown_window("selection_overlay")->findChild<QWidget*>("selection_canvas"), {0, 0}, {50, 60});
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(rig.boxes.boxes.size(), 1u);
  const std::string& text = rig.boxes.boxes[0].text;
  EXPECT_EQ(rig.boxes.boxes[0].title, kCalibrationFailedTitle);
  EXPECT_NE(text.find("config.json 无法写入"), std::string::npos) << text;
  EXPECT_NE(text.find("文件夹可写"), std::string::npos) << text;
  EXPECT_EQ(unsaved.data()["matrix_size"], nlohmann::ordered_json::parse("[50, 60]"));
}

}  // namespace
}  // namespace veltrane
