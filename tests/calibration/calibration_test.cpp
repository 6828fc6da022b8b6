// The four calibration procedures driven through their real overlays, with a
// fake game window origin and a record whose saves are recorded.
#include "calibration/calibration.hpp"

#include <fstream>

#include <QLabel>
#include <gtest/gtest.h>

#include "overlay_fixtures.hpp"

namespace veltrane {
namespace {

using namespace testing_support;
using json = nlohmann::ordered_json;

// A record in a scratch folder of its own, holding `initial` until a save.
void load_record(ConfigRecord& record, const testing::ScratchFolder& folder, const char* initial) {
  std::ofstream(folder / "config.json", std::ios::binary) << initial;
  record.load();
}

class CalibrationTest : public ::testing::Test, protected CalibrationRig<FakeMonitors> {
 protected:
  CalibrationTest() {
    load_record(record, folder, R"({"roi": null, "grid": null, "lock": null, "matrix_size": null,
                                    "speed": "0.2", "scroll_pixel_dist": "90"})");
    record.on_saved([this] { record_save(); });
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w != &root) w->close();
    }
    settle();
  }

  // The record as the store writes it after each save, so a test sees what
  // was saved and when.
  void record_save() {
    saved.push_back(data());
    overlay_open_at_save = shown_window("selection_overlay") || shown_window("point_overlay");
  }

  QWidget* region_canvas() {
    QWidget* top = shown_window("selection_overlay");
    return top ? top->findChild<QWidget*>("selection_canvas") : nullptr;
  }
  // The one point overlay on screen, with its prompt text.
  QWidget* point_overlay(QString* prompt = nullptr) {
    const auto found = shown_windows("point_overlay");
    if (found.size() != 1) return nullptr;
    if (prompt) *prompt = found[0]->findChild<QLabel*>("point_prompt")->text();
    return found[0];
  }
  // A press on the point overlay at a screen position.
  void pick(ScreenPoint at) {
    QWidget* overlay = point_overlay();
    ASSERT_NE(overlay, nullptr);
    press(overlay, overlay->mapFromGlobal(QPoint(at.x, at.y)));
    settle();
  }

  std::vector<ScanConfig> saved;
  bool overlay_open_at_save = false;
};

TEST_F(CalibrationTest, OcrRegionIsStoredRelativeToTheOriginLookedUpAfterClosing) {
  window.origin = ScreenPoint{100, 50};
  calibration.set_ocr_region();
  ASSERT_NE(region_canvas(), nullptr);
  EXPECT_EQ(window.origin_lookups, 0);  // not when the overlay opens
  drag(region_canvas(), {500, 300}, {900, 500});
  EXPECT_EQ(window.origin_lookups, 1);
  EXPECT_FALSE(window.overlay_open_at_lookup);
  EXPECT_EQ(data()["roi"], json::parse("[400, 250, 400, 200]"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["roi"], data()["roi"]);
  EXPECT_FALSE(overlay_open_at_save);
}

TEST_F(CalibrationTest, CellSizeNeedsNoGameWindow) {
  calibration.set_cell_size();
  drag(region_canvas(), {1000, 700}, {904, 604});
  EXPECT_EQ(data()["matrix_size"], json::parse("[96, 96]"));
  EXPECT_EQ(window.origin_lookups, 0);
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(CalibrationTest, LockIsStoredInTheGameWindowFrame) {
  struct Case {
    const char* what;
    ScreenRect virtual_screen;
    ScreenPoint origin, pick;
    json lock;
  } cases[] = {
      {"one monitor", {0, 0, 1920, 1080}, {100, 50}, {900, 700}, json::parse("[800, 650]")},
      {"game on a monitor left of the primary", {-800, 0, 2720, 1080}, {-800, 0}, {-300, 400},
       json::parse("[500, 400]")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    monitors.virtual_rect = c.virtual_screen;
    window.origin = c.origin;
    calibration.set_lock();
    QString prompt;
    ASSERT_NE(point_overlay(&prompt), nullptr);
    EXPECT_EQ(prompt, QStringLiteral("点击锁定图标中心"));
    pick(c.pick);
    EXPECT_EQ(data()["lock"], c.lock);
    EXPECT_FALSE(window.overlay_open_at_lookup);
  }
  EXPECT_EQ(saved.size(), 2u);
}

TEST_F(CalibrationTest, GridChainsThreePicksAndStoresTheGridWhole) {
  window.origin = ScreenPoint{100, 50};
  const ScreenPoint picks[] = {{300, 200}, {400, 205}, {310, 290}};
  const QString prompts[] = {QStringLiteral("点：(1, 1)中心"), QStringLiteral("点：(1, 2)中心"),
                             QStringLiteral("点：(2, 1)中心")};
  calibration.set_grid();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    QString prompt;
    ASSERT_NE(point_overlay(&prompt), nullptr);  // exactly one overlay at a time
    EXPECT_EQ(prompt, prompts[i]);
    EXPECT_TRUE(data()["grid"].is_null());  // nothing stored before the third pick
    pick(picks[i]);
  }
  EXPECT_EQ(point_overlay(), nullptr);
  EXPECT_EQ(window.origin_lookups, 1);
  EXPECT_EQ(data()["grid"].dump(), R"({"p11":[300,200],"p12":[400,205],"rx":200,"ry":150,"rdx":100,"rdy":90})");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["grid"], data()["grid"]);
}

TEST_F(CalibrationTest, OnlyTheFirstGridPickShowsTheGuidePicture) {
  TempResources resources;
  resources.add_picture("guide_grid.png", 200, 100);
  calibration.set_grid();
  EXPECT_EQ(shown_windows("guide_picture").size(), 1u);
  pick({10, 10});
  EXPECT_TRUE(shown_windows("guide_picture").isEmpty());
  EXPECT_NE(point_overlay(), nullptr);
}

TEST_F(CalibrationTest, MissingGameWindowAbandonsTheStepWithNothingStored) {
  record.replace("grid", json::parse(R"({"p11":[1,1],"p12":[2,1],"rx":1,"ry":1,"rdx":1,"rdy":1})"));
  const ScanConfig before = data();
  window.origin.reset();
  ::testing::internal::CaptureStderr();

  calibration.set_ocr_region();
  drag(region_canvas(), {500, 300}, {900, 500});
  calibration.set_lock();
  pick({900, 700});
  calibration.set_grid();
  pick({300, 200});
  pick({400, 205});
  pick({310, 290});

  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no game window"), std::string::npos);
  EXPECT_EQ(window.origin_lookups, 3);
  EXPECT_EQ(data(), before);
  EXPECT_TRUE(saved.empty());
  EXPECT_TRUE(shown_windows("selection_overlay").isEmpty());
  EXPECT_EQ(point_overlay(), nullptr);

  // The next grid step starts afresh and succeeds once the game is back.
  window.origin = ScreenPoint{0, 0};
  calibration.set_grid();
  pick({50, 60});
  pick({150, 60});
  pick({50, 160});
  EXPECT_EQ(data()["grid"]["rdy"], 100);
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(CalibrationTest, RectanglesOfTenPixelsStoreAndSaveNothing) {
  window.origin = ScreenPoint{0, 0};
  for (auto step : {&Calibration::set_cell_size, &Calibration::set_ocr_region}) {
    for (QPoint end : {QPoint(110, 500), QPoint(500, 110)}) {
      (calibration.*step)();
      drag(region_canvas(), {100, 100}, end);
      settle();
    }
  }
  EXPECT_TRUE(data()["matrix_size"].is_null());
  EXPECT_TRUE(data()["roi"].is_null());
  EXPECT_TRUE(saved.empty());
}

TEST_F(CalibrationTest, NewMembersAreAppendedAndExistingOnesReplacedInPlace) {
  load_record(record, folder, R"({"speed": "0.3", "custom": {"keep": true}, "roi": [1, 2, 3, 4]})");
  window.origin = ScreenPoint{0, 0};
  calibration.set_cell_size();
  drag(region_canvas(), {0, 0}, {40, 30});
  calibration.set_ocr_region();
  drag(region_canvas(), {10, 20}, {110, 220});
  EXPECT_EQ(data().dump(),
            R"({"speed":"0.3","custom":{"keep":true},"roi":[10,20,100,200],"matrix_size":[40,30]})");
}

TEST_F(CalibrationTest, SaveFailureKeepsTheValueInMemoryAndTheProgramRunsOn) {
  // The record's file would go into a folder that does not exist.
  ConfigRecord unsaved(folder / "missing" / "config.json");
  Calibration failing(&root, unsaved, window, monitors);
  ::testing::internal::CaptureStderr();
  failing.set_cell_size();
  drag(region_canvas(), {0, 0}, {50, 60});
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("config.json"), std::string::npos);
  EXPECT_EQ(unsaved.data()["matrix_size"], json::parse("[50, 60]"));
  settle();
  EXPECT_TRUE(shown_windows("selection_overlay").isEmpty());
}

TEST_F(CalibrationTest, StepsOpenedByAGoneCalibrationDoNothing) {
  const ScanConfig before = data();
  auto gone = std::make_unique<Calibration>(&root, record, window, monitors);
  gone->set_cell_size();
  gone.reset();
  drag(region_canvas(), {0, 0}, {50, 60});
  EXPECT_EQ(data(), before);
  EXPECT_TRUE(saved.empty());
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// A grid step cancelled at any of its picks (Escape or a right press) stores
// and saves nothing and leaves the earlier grid; a completed one replaces it
// and says so in the log, old value first.
TEST_F(CalibrationTest, ACancelledGridStoresNothingAndAReplacedOneLogsOldAndNew) {
  window.origin = ScreenPoint{0, 0};
  std::vector<std::string> lines;
  calibration.set_log([&lines](const std::string& line) { lines.push_back(line); });
  const json old_grid = json::parse(R"({"p11":[150,200],"p12":[240,200],"rx":150,"ry":200,"rdx":90,"rdy":90})");
  record.replace("grid", old_grid);
  for (int cancel_at = 0; cancel_at < 3; ++cancel_at) {
    for (const bool by_escape : {true, false}) {
      SCOPED_TRACE(std::to_string(cancel_at) + (by_escape ? " Escape" : " right press"));
      calibration.set_grid();
      for (int i = 0; i < cancel_at; ++i) pick({500 + 100 * i, 500});
      QWidget* overlay = point_overlay();
      ASSERT_NE(overlay, nullptr);
      if (by_escape) {
        send_key(overlay, Qt::Key_Escape);
      } else {
        press(overlay, {10, 10}, Qt::RightButton);
      }
      settle();
      EXPECT_EQ(point_overlay(), nullptr) << "no overlay follows a cancel";
      EXPECT_EQ(data()["grid"], old_grid);
      EXPECT_TRUE(saved.empty());
      EXPECT_TRUE(lines.empty());
    }
  }
  calibration.set_grid();
  pick({500, 500});
  pick({600, 500});
  pick({500, 620});
  EXPECT_EQ(lines, (std::vector<std::string>{"网格校准: (150,200)/90/90 → (500,500)/100/120"}));
  calibration.set_lock();
  pick({900, 700});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "锁定键校准: 未设置 → (900,700)");
}

}  // namespace
}  // namespace veltrane
