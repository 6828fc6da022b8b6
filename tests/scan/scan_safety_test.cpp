// The scan on the simulated game when the game is slow or loses a click: it
// reads each item's own panel or clicks no lock, it says when a lock did not
// take, when many panels gave no text, and it keeps a record of every cell.
#include <gtest/gtest.h>

#include <algorithm>

#include "scan/scan_record.hpp"
#include "scan/frame_pace.hpp"
#include "scan/scan_text.hpp"
#include "scan_rig.hpp"
#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

namespace veltrane::testing {
namespace {

// Every record file of the rig's folder, read whole.
std::string record_of(const ScanRig& rig);

// Item 0 does not fit, item 1 fits; the game is slower than the speed.
struct SlowGame : ScanRig {
  explicit SlowGame(double panel_delay) {
    game.items = {Item{true, kOther, false}, Item{true, kFitting, false}, Item{false, {}, false}};
    game.panel_delay = panel_delay;
    weapons.set({kA});
  }
};

// The panel comes 0.3 s after a click, the speed is 0.2: each cell finds
// the panel as it was before its click, waits the speed once more and reads
// its own item. The fitting item is locked by one click, the other not.
TEST(SlowPanel, AFewTenthsLateIsReadAfterASecondWait) {
  SlowGame rig(0.3);
  rig.run();
  const Lines j = rig.journal.entries();
  // No capture before the click: the first cell's panel is what it compares with.
  const Lines second_cell = {"log black|--- 检查: 1-2 ---", "move 190,240", "press", "release", "wait 0.01",
                             "wait 0.2", "capture", "wait 0.2", "capture", "ocr",
                             // The read proven: the panel stands as read after the stillness asked for.
                             "wait " + format_seconds(kConservativeStill), "capture",
                             "log green|识别结果: 攻击力提升，暴击率提升"};
  const auto at = std::find(j.begin(), j.end(), second_cell.front());
  ASSERT_GE(j.end() - at, static_cast<std::ptrdiff_t>(second_cell.size()));
  EXPECT_EQ(Lines(at, at + static_cast<std::ptrdiff_t>(second_cell.size())), second_cell);
  EXPECT_TRUE(rig.game.items[1].locked);
  EXPECT_FALSE(rig.game.items[0].locked);
  EXPECT_EQ(rig.game.lock_clicks(), 1);
  EXPECT_TRUE(rig.journal.with_prefix("log red|").empty()) << "no warning";
  ASSERT_EQ(rig.sink.entries().size(), 1u);
  EXPECT_EQ(rig.sink.entries()[0].second, "1-2");
}

// The panel comes a second after a click, and before the scan the user had
// left item 2's panel open, which fits and is not locked: every cell still
// shows that panel after two waits, while the game marks each click's cell.
// What shows may be the previous item's: nothing is read, no lock is clicked
// (it would toggle the item shown), each cell says so, and the count names
// them as not read.
TEST(SlowPanel, StillTheOldPanelAfterTwoWaitsGetsNoLockClick) {
  SlowGame rig(1.0);
  rig.game.items = {Item{true, kOther, false}, Item{true, kOther, false}, Item{true, kFitting, false},
                    Item{false, {}, false}};
  rig.game.open_before_scan(2);
  rig.run();
  EXPECT_EQ(rig.game.lock_clicks(), 0);
  EXPECT_FALSE(rig.game.items[2].locked);
  const Lines lines = rig.sink.lines();
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(count_of(lines, "red|" + scan_text::panel_text_unchanged(0, column)), 1) << "column " << column;
  }
  EXPECT_TRUE(rig.sink.entries().empty()) << "nothing was locked, so nothing is listed";
  EXPECT_EQ(count_of(lines, "gold|检测到毕业基质！"), 0) << "nothing decided on another item's panel";
  EXPECT_EQ(lines.back(), "blue|" + scan_text::summary({.not_read = 3}));
}

// A game that marks each clicked cell but never changes its panel (another
// screen or a dialog over the inventory, while the game animates): after
// five such cells in a row the scan stops, names the first of them to start
// again from, and has clicked no lock.
TEST(SlowPanel, FiveCellsInARowWithThePanelAsBeforeStopTheScan) {
  SlowGame rig(1000.0);
  rig.game.items.assign(12, Item{true, kFitting, false});
  rig.game.open_before_scan(11);
  rig.run();
  const Lines lines = rig.sink.lines();
  EXPECT_EQ(rig.game.lock_clicks(), 0);
  EXPECT_EQ(count_of(lines, "red|" + scan_text::clicks_not_taken(5, 0, 0)), 1);
  EXPECT_EQ(count_of(lines, "black|" + scan_text::checking(0, 5)), 0) << "the scan went on past the fifth cell";
  EXPECT_EQ(lines.back(), "blue|" + scan_text::summary({.not_read = 5}));
}

// A game that stops answering in the middle of a row (frozen, as by
// SIGSTOP: nothing of its window changes after a click): the cells after it
// are not read, none is listed as locked or
// recorded with another item's text, and the scan stops after three of them.
// A cell that changes again in between starts the count anew.
TEST(FrozenGame, NoWrongRowNoFalseEntryAndTheStop) {
  ScratchFolder dir;
  ScanRig rig;
  rig.record_folder = dir / "scans";
  rig.fill(9 * 9, kFitting);
  for (std::size_t i = 0; i < 4; ++i) rig.game.items[i].locked = true;  // listed as already locked when read
  rig.weapons.set({kA});
  rig.game.freeze_after_opens = 4;  // the fourth cell opens, then nothing answers
  rig.run();
  const Lines lines = rig.sink.lines();
  const Lines before_count = without_count(lines);
  EXPECT_EQ(before_count[before_count.size() - 2], "red|" + scan_text::game_not_answering(3, 0, 4));
  EXPECT_EQ(lines.back().rfind("blue|" + scan_text::record_written(""), 0), 0u) << lines.back();
  EXPECT_EQ(count_of(lines, "blue|" + scan_text::summary({.read = 4, .already_locked = 4, .not_read = 3})), 1);
  ASSERT_EQ(rig.sink.entries().size(), 4u) << "only the four read";
  EXPECT_EQ(rig.sink.entries().back().second, "1-4");
  EXPECT_EQ(rig.game.lock_clicks(), 0);
  const std::string record = record_of(rig);
  const std::string time = record_time_text(rig.wall_time);
  for (const char* cell : {",1,5,", ",1,6,", ",1,7,"}) {
    // Not read after the speed twice and the click's pause.
    EXPECT_NE(record.find(time + cell + ",,," + record_text::kNotRead + ",410,未知\r\n"), std::string::npos) << cell << record;
  }
  EXPECT_EQ(record.find(",1,8,"), std::string::npos);
}

// A capture that turns black in the middle of a scan ends it with what may
// cause it, not as a cell that is not gold.
TEST(PictureFaults, ABlackCaptureMidScanEndsWithItsCause) {
  ScanRig rig;
  rig.fill(9 * 9, kOther);
  rig.clock.after_wait = [&](double s) {
    if (s == 1.2) rig.game.black_from_now = true;  // after the first drag
  };
  rig.run();
  const Lines lines = without_count(rig.sink.lines());
  PictureCheck black;
  black.fault = PictureCheck::black;
  EXPECT_EQ(lines.back(), "red|" + scan_text::failure(scan_text::picture_fault(black)));
  EXPECT_EQ(count_of(lines, "black|非金色基质，停止扫描"), 0);
}

// A drag after which the visited rows look as before (the game did not take
// it) ends the scan, naming the distance; no cell of the unmoved rows is
// opened again.
TEST(DragCheck, ADragThatDidNotMoveTheGridEndsTheScan) {
  ScanRig rig;
  rig.fill(9 * 9, kOther);
  rig.dist.set("20");  // less than a row: the fake game does not scroll
  rig.run();
  const Lines lines = without_count(rig.sink.lines());
  EXPECT_EQ(lines.back(), "red|" + scan_text::drag_did_not_move(20));
  EXPECT_EQ(count_of(rig.journal.entries(), "press"), 45 + 1) << "five rows and one drag";
}

// A lock click that the game loses: one red line for that cell, no second
// click, and the item is still listed (the click was made).
TEST(LockCheck, ALostLockClickIsReportedAndNotRepeated) {
  ScanRig rig;
  rig.fill(2, kFitting);
  rig.game.items[1].lines = {"攻击力提升+20%", "暴击率提升"};  // fits too, and reads otherwise
  rig.weapons.set({kA});
  rig.game.lock_clicks_lost = 1;
  rig.run();
  EXPECT_EQ(rig.game.lock_clicks(), 2) << "one per item";
  EXPECT_FALSE(rig.game.items[0].locked);
  EXPECT_TRUE(rig.game.items[1].locked);
  const Lines lines = rig.sink.lines();
  const std::string warning = "red|" + scan_text::lock_unconfirmed(0, 0);
  ASSERT_EQ(count_of(lines, warning), 1);
  EXPECT_EQ(count_of(lines, "red|" + scan_text::lock_unconfirmed(0, 1)), 0);
  // The warning follows the lock line of its own cell.
  const auto at = std::find(lines.begin(), lines.end(), warning);
  EXPECT_EQ(*(at - 1), "blue|-> 已执行锁定指令");
  EXPECT_EQ(*(at + 1), "black|--- 检查: 1-2 ---");
  // Both are listed, the first marked unconfirmed; the count says so too.
  ASSERT_EQ(rig.sink.entries().size(), 2u);
  EXPECT_EQ(rig.sink.entries()[0].second, "1-1 未确认");
  EXPECT_EQ(rig.sink.entries()[1].second, "1-2");
  EXPECT_EQ(count_of(lines, "blue|" + scan_text::summary({.read = 2, .locked = 1, .unconfirmed = 1})), 1);
  // The check is one capture after the move, and panels that come in time
  // cost no second wait, only the proof of their stillness.
  EXPECT_NEAR(rig.clock.now(), 0.01 + 2 * (0.63 + kConservativeStill), 1e-9);
}

// The end of a scan says how many gold cells gave no text once there are
// three or more, after the scan's last line.
TEST(NoTextSummary, ThreeOrMoreCellsWithoutTextAreCounted) {
  for (const int blank : {2, 3, 7}) {
    SCOPED_TRACE(blank);
    ScanRig rig;
    rig.game.items.assign(static_cast<std::size_t>(blank), Item{true, {}, false});
    rig.game.items.push_back(Item{true, kOther, false});
    rig.game.items.push_back(Item{false, {}, false});
    rig.run();
    const Lines lines = without_count(rig.sink.lines());
    if (blank < 3) {
      EXPECT_EQ(lines.back(), "black|非金色基质，停止扫描");
    } else {
      EXPECT_EQ(lines.back(), "red|" + scan_text::no_text_summary(blank));
      EXPECT_EQ(lines[lines.size() - 2], "black|非金色基质，停止扫描");
    }
  }
  // Also when a failure ended the scan: after its line.
  ScanRig rig;
  rig.fill(9, {});
  rig.game.panels_empty_from_cell = 4;  // three cells without text, then the fourth fails
  rig.run();
  const Lines lines = without_count(rig.sink.lines());
  EXPECT_EQ(lines[lines.size() - 2], "red|[异常] 面板截图失败");
  EXPECT_EQ(lines.back(), "red|" + scan_text::no_text_summary(3));
}

std::string record_of(const ScanRig& rig) {
  std::string text;
  if (!std::filesystem::exists(rig.record_folder)) return text;
  for (const auto& entry : std::filesystem::directory_iterator(rig.record_folder)) text += read_file_bytes(entry.path());
  return text;
}

// Every cell read leaves one row, written as it is known: what was read and
// what was done, also for the cell whose failure ended the scan.
TEST(ScanRecordRows, OneRowPerCellWithWhatWasDone) {
  ScratchFolder dir;
  ScanRig rig;
  rig.record_folder = dir / "scans";
  rig.weapons.set({kA, WeaponRecord{std::nullopt, "5星", "暴击率", "", ""}});  // listed as 未知
  rig.game.items = {Item{true, kFitting, false}, Item{true, kFitting, true}, Item{true, kOther, false},
                    Item{true, {}, false},       Item{true, kFitting, false}, Item{true, kOther, false}};
  rig.game.lock_clicks_lost = 1;                  // the first lock click is lost
  rig.game.panels_empty_from_cell = 6;  // the sixth cell's capture fails
  std::vector<std::string> on_disk;
  rig.clock.after_wait = [&](double s) {
    if (s == 0.2) on_disk.push_back(record_of(rig));  // what a killed process would leave
  };
  rig.run();

  const std::string time = record_time_text(rig.wall_time);
  const std::string fits = "攻击力提升+15%，暴击率提升," "攻击力提升，暴击率提升";  // read, normalised
  // Each cell waited the click's pause and the speed; the second, whose
  // panel reads and looks as the first's, the speed once more; the failing
  // one never finished its wait.
  const std::string expected = "\xEF\xBB\xBF时间,行,列,识别文本,规范化文本,符合的武器,结果,等待毫秒,锁定状态\r\n" +
                               time + ",1,1," + fits + ",A、未知,已点击锁定，未确认,210,未知\r\n" +
                               time + ",1,2," + fits + ",A、未知,原已锁定,410,已锁定\r\n" +
                               time + ",1,3,生命值提升，防御力,生命值提升，防御力,,不符合,210,未锁定\r\n" +
                               time + ",1,4,,,,未读到词条,210,未锁定\r\n" +
                               time + ",1,5," + fits + ",A、未知,已锁定,210,已锁定\r\n" +
                               time + ",1,6,,,,失败: 面板截图失败,,未知\r\n";
  EXPECT_EQ(record_of(rig), expected);
  // Rows stand in the file before the next cell's wait.
  ASSERT_GE(on_disk.size(), 5u);
  EXPECT_EQ(on_disk[1].size(), expected.find(time + ",1,2,"));
  // The scan's last line names the file.
  const std::string last = rig.sink.lines().back();
  EXPECT_EQ(last.rfind("blue|" + scan_text::record_written(""), 0), 0u) << last;
  EXPECT_NE(last.find(scan_record_name(rig.wall_time)), std::string::npos) << last;
}

// A record that cannot be written costs one red line, and the scan goes on.
TEST(ScanRecordRows, AFailureToWriteIsOneLineAndTheScanGoesOn) {
  ScratchFolder dir;
  write_file_atomically(dir / "scans", "a file where the folder should be");
  ScanRig rig;
  rig.record_folder = dir / "scans";
  rig.fill(3, kOther);
  rig.run();
  const auto warnings = rig.journal.with_prefix("log red|[警告] 扫描记录无法写入: ");
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(count_of(rig.journal.entries(), "ocr"), 3) << "all three cells read";
  EXPECT_EQ(without_count(rig.sink.lines()).back(), "black|非金色基质，停止扫描");
}

}  // namespace
}  // namespace veltrane::testing
