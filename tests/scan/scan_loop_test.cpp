// The scan loop on the simulated game: exact timelines, drags, ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <algorithm>
#include <cmath>

#include "config/settings.hpp"
#include "scan/frame_pace.hpp"
#include "scan/scan_preflight.hpp"
#include "scan/scan_text.hpp"
#include "scan_rig.hpp"

namespace veltrane::testing {
namespace {

std::ptrdiff_t index_of(const Lines& v, const std::string& entry) {
  auto it = std::find(v.begin(), v.end(), entry);
  return it == v.end() ? -1 : it - v.begin();
}

Lines last(const Lines& v, std::size_t n) { return Lines(v.end() - static_cast<std::ptrdiff_t>(std::min(n, v.size())), v.end()); }

TEST(ScanLoop, FittingUnlockedItemFollowsTheTimelineExactly) {
  ScanRig rig;
  rig.fill(1, kFitting);
  rig.weapons.set({weapon("A", "6星", "攻击力提升", "暴击率提升")});
  rig.run();

  const Lines expected = {
      "wait 0.01", "capture",
      "log black|--- 检查: 1-1 ---",
      "capture",                                        // the first cell: the panel as it stands before the click
      "move 140,240", "press", "release", "wait 0.01",  // the cell at origin (100, 200) + (40, 40)
      "wait 0.2", "capture", "ocr",
      // The proof: no sooner than the stillness asked for, the panel stands as read.
      "wait " + format_seconds(kConservativeStill), "capture",
      "log green|识别结果: 攻击力提升，暴击率提升",
      "log gold|检测到毕业基质！",
      "move 660,300", "press", "release", "wait 0.01",  // the lock icon at origin + (560, 100)
      "log blue|-> 已执行锁定指令",
      "wait 0.4", "move_by 50,50", "wait 0.01",
      "capture",                                        // the lock, read again
      "lock-list 1-1 A",
      "log black|非金色基质，停止扫描",
      "log blue|" + scan_text::summary({.read = 1, .locked = 1}),
      "return"};
  EXPECT_EQ(rig.journal.entries(), expected);
  EXPECT_NEAR(rig.clock.now() - 0.01, 0.63 + kConservativeStill, 1e-9);
  EXPECT_FALSE(rig.running.is_set());
  EXPECT_TRUE(rig.game.items[0].locked);
}

struct CellCase {
  const char* name;
  Item item;
  std::vector<WeaponRecord> table;
  Lines lines_after_check;  // what the cell writes after its "检查" line
  Lines lock_list;          // names of the locked-list entry, if any
  int lock_clicks;
  double seconds;
  friend void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }
};

class CellKinds : public ::testing::TestWithParam<CellCase> {};

TEST_P(CellKinds, WriteClickAndTakeTheirTime) {
  const CellCase& c = GetParam();
  ScanRig rig;
  rig.game.items = {c.item, Item{false, {}, false}};
  rig.weapons.set(c.table);
  rig.run();

  Lines lines = without_count(rig.sink.lines());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), "black|--- 检查: 1-1 ---");
  Lines middle(lines.begin() + 1, lines.end() - 1);
  EXPECT_EQ(middle, c.lines_after_check);
  EXPECT_EQ(lines.back(), "black|非金色基质，停止扫描");
  EXPECT_EQ(rig.game.lock_clicks(), c.lock_clicks);
  auto entries = rig.sink.entries();
  if (c.lock_list.empty()) {
    EXPECT_TRUE(entries.empty());
  } else {
    ASSERT_EQ(entries.size(), 1u);
    Lines names;
    for (auto& w : entries[0].first) names.push_back(*w.name);
    EXPECT_EQ(names, c.lock_list);
    EXPECT_EQ(entries[0].second, "1-1");
  }
  EXPECT_NEAR(rig.clock.now() - 0.01, c.seconds + kConservativeStill, 1e-9) << "the proof of the read's stillness";
  EXPECT_EQ(rig.sink.returns(), 1);
}

const WeaponRecord kB = weapon("B", "5星", "暴击率");
const WeaponRecord kC = weapon("C", "5星", "生命值");

INSTANTIATE_TEST_SUITE_P(
    ScanLoop, CellKinds,
    ::testing::Values(
        CellCase{"already_locked", Item{true, kFitting, true}, {kA},
                 {"green|识别结果: 攻击力提升，暴击率提升", "gold|检测到毕业基质！", "red|该基质已锁定，跳过"},
                 {"A"}, 0, 0.21},
        CellCase{"no_text", Item{true, {}, false}, {kA}, {"black|-> 未读到词条"}, {}, 0, 0.21},
        CellCase{"not_fitting", Item{true, kOther, false}, {kA}, {"green|识别结果: 生命值提升，防御力"}, {}, 0, 0.21},
        CellCase{"empty_table", Item{true, kFitting, false}, {}, {"green|识别结果: 攻击力提升，暴击率提升"}, {}, 0, 0.21},
        CellCase{"two_fit_one_click", Item{true, kFitting, false}, {kA, kC, kB},
                 {"green|识别结果: 攻击力提升，暴击率提升", "gold|检测到毕业基质！", "blue|-> 已执行锁定指令"},
                 {"A", "B"}, 1, 0.63}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanLoop, DragsAfterEveryRowFromTheFifthAndVisitsLaterRowsThere) {
  ScanRig rig;
  rig.fill(6 * 9, kOther);  // six full rows, then a cell that is not gold
  // Neighbours told apart by their text: an identical item's hold is not
  // what this test is about.
  for (std::size_t i = 1; i < 6 * 9; i += 2) rig.game.items[i].lines = {"防御力", "生命值提升"};
  rig.run();
  const Lines j = rig.journal.entries();

  // Rows 1-4 are followed by no drag; rows 5 and 6 each by one.
  const std::string drag_line = "log black|[翻页] 向上滑动 50 像素...";
  EXPECT_EQ(count_of(j, drag_line), 2);
  const auto first_drag = index_of(j, drag_line);
  EXPECT_LT(index_of(j, "log black|--- 检查: 5-9 ---"), first_drag);
  EXPECT_GT(index_of(j, "log black|--- 检查: 6-1 ---"), first_drag);
  EXPECT_EQ(without_count(rig.sink.lines()).back(), "black|非金色基质，停止扫描");
  EXPECT_EQ(index_of(j, "log black|--- 检查: 7-1 ---"), -1);
  EXPECT_EQ(rig.game.top_row(), 2);

  // Row 6 is clicked at row 5's height: origin y 200 + ry 40 + 4 × 50.
  const auto row6 = index_of(j, "log black|--- 检查: 6-1 ---");
  EXPECT_EQ(j[static_cast<std::size_t>(row6 + 1)], "move 140,440");
  const auto row5 = index_of(j, "log black|--- 检查: 5-1 ---");
  EXPECT_EQ(j[static_cast<std::size_t>(row5 + 1)], "move 140,440");

  // The drag itself, from the centre of cell (5, 5).
  Lines drag(j.begin() + first_drag + 1, j.begin() + first_drag + 1 + 5 + 16 * 3 + 3);
  Lines expected = {"move 340,440", "wait 0.01", "press", "wait 0.01", "wait 0.1"};
  for (int y : drag_positions(440, 50)) {
    expected.insert(expected.end(), {"move 340," + std::to_string(y), "wait 0.01", "wait 0.01"});
  }
  expected.insert(expected.end(), {"release", "wait 0.01", "wait 1.2"});
  EXPECT_EQ(drag, expected);
  EXPECT_EQ(j[static_cast<std::size_t>(first_drag) + 1 + expected.size()], "wait 0.01");  // the next row begins

  // 54 cells of 0.21 s and the proof of their stillness, 6 row waits plus the
  // seventh row's, two drags of 1.65 s.
  EXPECT_NEAR(rig.clock.now(), 54 * (0.21 + kConservativeStill) + 7 * 0.01 + 2 * 1.65, 1e-9);
}

TEST(ScanLoop, DragPositions) {
  struct Case {
    int sy;
    long long distance;
    std::vector<int> ys;
  };
  const Case cases[] = {
      {500, 140, {500, 490, 481, 472, 462, 453, 444, 434, 425, 416, 406, 397, 388, 378, 369, 360}},
      {440, 90, {440, 434, 428, 422, 416, 410, 404, 398, 392, 386, 380, 374, 368, 362, 356, 350}},
      {500, 0, std::vector<int>(16, 500)},
      {500, -30, {500, 502, 504, 506, 508, 510, 512, 514, 516, 518, 520, 522, 524, 526, 528, 530}},
  };
  for (const Case& c : cases) EXPECT_EQ(drag_positions(c.sy, c.distance), c.ys) << c.distance;
}

TEST(ScanLoop, EmptySettingTextsWaitThreeTenthsAndDragTwoHundred) {
  ScanRig rig;
  rig.speed.set("");
  rig.dist.set("");
  rig.fill(5 * 9);
  rig.run();
  const Lines j = rig.journal.entries();
  EXPECT_EQ(count_of(j, "wait 0.3"), 45);
  EXPECT_EQ(count_of(j, "log black|[翻页] 向上滑动 200 像素..."), 1);
  auto release = std::find(j.begin() + index_of(j, "log black|[翻页] 向上滑动 200 像素..."), j.end(), "release");
  ASSERT_NE(release, j.end());
  EXPECT_EQ(*(release - 3), "move 340,240");  // the drag's last move: 440 - 200
}

TEST(ScanLoop, SettingsAreReadAtEveryRow) {
  ScanRig rig;
  rig.fill(2 * 9);
  // After the first cell of row 1 is opened the user types a new speed; it
  // counts from row 2 on.
  bool changed = false;
  rig.clock.after_wait = [&](double s) {
    if (!changed && s == 0.2) {
      rig.speed.set(" 0.5 ");
      changed = true;
    }
  };
  rig.run();
  const Lines j = rig.journal.entries();
  EXPECT_EQ(count_of(j, "wait 0.2"), 9);
  EXPECT_EQ(count_of(j, "wait 0.5"), 9);
}

TEST(ScanLoop, GoldSwitchMakesEveryCellGoldUntilStopped) {
  ScanRig rig;
  rig.game.items.assign(9 * 9, Item{false, kOther, false});  // nothing gold at all
  rig.gold_off = true;
  rig.clock.after_wait = [&](double s) {
    if (s == 1.2 && rig.game.top_row() == 3) rig.running.clear();  // after the third drag
  };
  rig.run();
  const Lines j = rig.journal.entries();
  EXPECT_NE(index_of(j, "log black|--- 检查: 7-9 ---"), -1);
  EXPECT_EQ(index_of(j, "log black|--- 检查: 8-1 ---"), -1);
  EXPECT_EQ(index_of(j, "log black|非金色基质，停止扫描"), -1);
  EXPECT_EQ(rig.sink.returns(), 1);
}

TEST(ScanLoop, NothingIsClickedWhenTheFirstCellIsNotGoldOrThereIsNoWindow) {
  {
    ScanRig rig;
    rig.game.items = {Item{false, {}, false}};
    rig.run();
    // The first cell gives the colour measured (the fake's grey) and what
    // else than a grey item could make it so.
    EXPECT_EQ(rig.journal.entries(),
              (Lines{"wait 0.01", "capture", "log black|非金色基质，停止扫描",
                     "log red|" + scan_text::first_cell_not_gold(cv::Vec3b(128, 128, 128)),
                     "log blue|" + scan_text::summary({}), "return"}));
  }
  {
    ScanRig rig;
    rig.fill(9, kFitting);
    rig.game.window_exists = false;
    rig.run();
    EXPECT_EQ(rig.journal.entries(),
              (Lines{"wait 0.01", "capture", std::string("log red|") + preflight_text::kNoWindow,
                     std::string("log red|") + preflight_text::kFailed, "return"}));
    EXPECT_FALSE(rig.running.is_set());
  }
}

// A stop ends the wait under way at once (the scan's clock watches the stop),
// so the panel that wait was for has not had its time: it is not read and the
// item is not locked; the record says the cell was stopped.
TEST(ScanLoop, StopDuringACellsWaitEndsTheCellUnread) {
  ScanRig rig;
  ScratchFolder folder;
  rig.fill(9, kFitting);
  rig.weapons.set({kA});
  rig.record_folder = folder / "scans";
  rig.clock.after_wait = [&](double s) {
    if (s == 0.2) rig.running.stop_if_set([&] { rig.sink.post_log("[停止] 任务已中止", LogTag::red); });
  };
  rig.run();
  const Lines j = without_count(rig.journal.entries());
  ASSERT_GE(j.size(), 4u);
  EXPECT_EQ(Lines(j.end() - 4, j.end() - 2), (Lines{"wait 0.2", "log red|[停止] 任务已中止"}));
  EXPECT_EQ(j[j.size() - 2].rfind("log blue|[系统] 扫描记录: ", 0), 0u) << j[j.size() - 2];
  EXPECT_EQ(j.back(), "return");
  EXPECT_EQ(index_of(j, "ocr"), -1);
  EXPECT_TRUE(rig.sink.entries().empty());
  std::ifstream file(std::filesystem::directory_iterator(folder / "scans")->path(), std::ios::binary);
  const std::string record((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(record.find("已停止，未读取,210,未知\r\n"), std::string::npos) << record;  // stopped after the wait
}

TEST(ScanLoop, StopDuringTheNinthCellEndsWithoutDragAndDuringADragLetsItFinish) {
  {
    ScanRig rig;
    rig.fill(9 * 9, kOther);
    int opened = 0;
    rig.clock.after_wait = [&](double s) {
      if (s == 0.2 && ++opened == 5 * 9) rig.running.clear();  // the ninth cell of row 5
    };
    rig.run();
    EXPECT_EQ(rig.journal.with_prefix("log black|[翻页]").size(), 0u);
    EXPECT_EQ(rig.journal.entries().back(), "return");
  }
  {
    ScanRig rig;
    rig.fill(9 * 9, kOther);
    rig.clock.after_wait = [&](double s) {
      if (s == 0.1) rig.running.clear();  // right after the drag's press
    };
    rig.run();
    const Lines j = without_count(rig.journal.entries());
    EXPECT_EQ(last(j, 4), (Lines{"release", "wait 0.01", "wait 1.2", "return"}));
    EXPECT_EQ(count_of(j, "press"), 45 + 1);
    EXPECT_FALSE(rig.game.button_down());
  }
}

// A speed out of range never clicks: the row's reading of the texts refuses it.
TEST(ScanLoop, NegativeInfiniteOrNanSpeedEndsTheScanBeforeAnyClick) {
  for (const char* speed : {"-0.1", "inf", "nan", "1e9"}) {
    ScanRig rig;
    rig.speed.set(speed);
    rig.fill(9);
    rig.run();
    const Lines j = rig.journal.entries();
    EXPECT_EQ(count_of(j, "press"), 0) << speed;
    const Lines tail = last(without_count(rig.sink.lines()), 1);
    EXPECT_EQ(tail[0].rfind("red|[异常] ", 0), 0u) << speed << " " << tail[0];
    EXPECT_EQ(j.back(), "return");
  }
}

// Every failure ends through the same last steps: the "[异常]" line, the flag
// cleared, the start button returned after it; a cell that failed is never
// listed.
struct FailureCase {
  const char* name;
  std::function<void(ScanRig&)> arrange;
  int clicks;  // presses before the failure
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, EndThroughTheOnePath) {
  ScanRig rig;
  rig.fill(9 * 9, kFitting);
  rig.weapons.set({kA});
  GetParam().arrange(rig);
  rig.run();
  const Lines lines = without_count(rig.sink.lines());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("red|[异常] ", 0), 0u) << lines.back();
  EXPECT_GT(lines.back().size(), std::string("red|[异常] ").size());
  EXPECT_EQ(rig.journal.entries().back(), "return");
  EXPECT_EQ(rig.sink.returns(), 1);
  EXPECT_FALSE(rig.running.is_set());
  EXPECT_TRUE(rig.sink.entries().empty());
  EXPECT_EQ(count_of(rig.journal.entries(), "press"), GetParam().clicks);
  EXPECT_FALSE(rig.game.button_down());
}

INSTANTIATE_TEST_SUITE_P(
    ScanLoop, Failures,
    ::testing::Values(
        FailureCase{"distance_not_whole", [](ScanRig& r) { r.dist.set("90.5"); }, 0},
        FailureCase{"speed_decimal_comma", [](ScanRig& r) { r.speed.set("0,5"); }, 0},
        FailureCase{"window_closed_before_the_cell", [](ScanRig& r) { r.game.window_gone_after_opens = 0; }, 0},
        FailureCase{"window_closed_before_the_drag",
                    [](ScanRig& r) {
                      r.weapons.set({});
                      r.game.window_gone_after_opens = 5 * 9;
                    },
                    45},
        FailureCase{"empty_panel_capture", [](ScanRig& r) { r.game.panels_empty_from_cell = 1; }, 1},
        FailureCase{"roi_outside_the_capture", [](ScanRig& r) { r.data["roi"] = {5000, 5000, 10, 10}; }, 1},
        FailureCase{"no_ocr_engine", [](ScanRig& r) { r.ocr = nullptr; }, 1},
        FailureCase{"ocr_fails", [](ScanRig& r) { r.game.ocr_fails = true; }, 1},
        FailureCase{"grid_without_rx", [](ScanRig& r) { r.data["grid"].erase("rx"); }, 0},
        FailureCase{"roi_of_wrong_shape", [](ScanRig& r) { r.data["roi"] = {1, 2, 3}; }, 1},
        // The check before the first click works out the lock point: no click.
        FailureCase{"lock_of_wrong_shape", [](ScanRig& r) { r.data["lock"] = "x"; }, 0},
        FailureCase{"no_converter",
                    [](ScanRig& r) { r.normalizer = std::make_unique<TextNormalizer>(nullptr); }, 1},
        FailureCase{"mouse_fails_on_the_lock_click", [](ScanRig& r) { r.game.mouse_fails_at_lock_click = 1; }, 1},
        FailureCase{"mouse_fails_during_a_drag",
                    [](ScanRig& r) {
                      r.weapons.set({});
                      r.game.mouse_fails_in_drag = 1;  // the first drag, with the button held
                      r.game.mouse_fails_at_drag_move = 4;
                    },
                    46}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScanLoop, TableIsTakenOncePerItem) {
  ScanRig rig;
  rig.fill(2, kFitting);
  // The editor installs a new table while the first item's panel is read: the
  // first item is matched against the old table, the second against the new.
  rig.weapons.set({kA});
  rig.clock.after_wait = [&](double s) {
    if (s == 0.4) rig.weapons.set({kC});
  };
  rig.run();
  auto entries = rig.sink.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second, "1-1");
}

// The scan reads the speed and the distance by the settings table's checks
// (their cases are in tests/config/settings_test.cpp): a text the check takes
// is the wait after every click or the drag's length, forms only the table
// reads (full-width digits, ideographic spaces) included, and one it refuses
// ends the scan before any click with the check's own sentence.
TEST(ScanLoop, SettingTextsAreReadByTheSettingsTable) {
  struct Case {
    const Setting* setting;
    const char* text;
    const char* shows;  // the journal entry of the value, as often as a scan of five rows has it
    int times;
  };
  const Case taken[] = {{&kSpeedSetting, "\u30000.7\u3000", "wait 0.7", 5 * 9},
                        {&kSpeedSetting, "０.５", "wait 0.5", 5 * 9},
                        {&kSpeedSetting, "1E+1", "wait 10", 5 * 9},
                        {&kDistanceSetting, "+60", "log black|[翻页] 向上滑动 60 像素...", 1},
                        {&kDistanceSetting, "\u3000０７０ ", "log black|[翻页] 向上滑动 70 像素...", 1}};
  for (const Case& c : taken) {
    SCOPED_TRACE(c.text);
    ScanRig rig;
    (c.setting == &kSpeedSetting ? rig.speed : rig.dist).set(c.text);
    rig.fill(5 * 9);
    rig.run();
    EXPECT_EQ(count_of(rig.journal.entries(), c.shows), c.times);
    EXPECT_EQ(count_of(rig.journal.entries(), "press"), 5 * 9 + 1);
  }
  const Case refused[] = {{&kSpeedSetting, "0,5"},    {&kSpeedSetting, "1e9"},    {&kSpeedSetting, "Infinity"},
                          {&kDistanceSetting, "90.5"}, {&kDistanceSetting, "0"}, {&kDistanceSetting, "99999999999999999999"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    ScanRig rig;
    (c.setting == &kSpeedSetting ? rig.speed : rig.dist).set(c.text);
    rig.fill(9);
    rig.run();
    EXPECT_EQ(count_of(rig.journal.entries(), "press"), 0);
    const SettingCheck check = check_setting(*c.setting, c.text);
    ASSERT_FALSE(check.ok());
    EXPECT_EQ(last(without_count(rig.sink.lines()), 1), Lines{"red|[异常] " + check.problem});
    EXPECT_EQ(rig.journal.entries().back(), "return");
  }
}

TEST(ScanLoop, DistanceIsReadAtEveryRowAlsoBeforeTheFifth) {
  ScanRig rig;
  rig.fill(9 * 9, kOther);
  rig.clock.after_wait = [&](double s) {
    if (s == 0.2 && rig.game.top_row() == 0) rig.dist.set("abc");
  };
  rig.run();
  const Lines j = rig.journal.entries();
  EXPECT_EQ(count_of(j, "press"), 9);  // row 1 only
  EXPECT_EQ(last(without_count(rig.sink.lines()), 1)[0], "red|[异常] 翻页距离“abc”不是整数：请填写 1 到 16384 像素之间的整数，例如 90。");
}

}  // namespace
}  // namespace veltrane::testing
