// The scan's walk on the simulated game: clicks only where the game is the
// window under the point, drags checked against the grid's row pitch, and
// every stop naming where to continue.
#include <gtest/gtest.h>

#include <string>

#include "scan/click_check.hpp"
#include "scan/drag_check.hpp"
#include "scan/scan_text.hpp"
#include "scan_rig.hpp"

namespace veltrane::testing {
namespace {

// Entries of the journal from the first one that starts with `prefix` on.
Lines from_entry(const Lines& entries, const std::string& prefix) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->rfind(prefix, 0) == 0) return Lines(it, entries.end());
  }
  return {};
}

bool has_line_containing(const Lines& lines, const std::string& part) {
  for (const std::string& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

struct BlockCase {
  const char* name;
  // Makes the game unreachable once cell 1-3 has been clicked (as seen by
  // the point's query), and what the stop must name.
  ClickTarget target;
  bool minimise;
  std::string reason;
};

class Blocked : public ::testing::TestWithParam<BlockCase> {};

// The game becomes unreachable after the second cell: not one mouse event
// after that, the scan waits for it to come back (polling), then stops
// naming the cause and the cell to continue from, which the summary lists.
TEST_P(Blocked, NoClickAfterAndTheStopNamesCauseAndCell) {
  const BlockCase& c = GetParam();
  ScanRig rig;
  rig.fill(20, kOther);
  int cells_clicked = 0;
  rig.game.click_target = [&](ScreenPoint p) {
    if (cells_clicked < 2) {
      ++cells_clicked;
      return rig.game.where(p);
    }
    if (c.minimise) {
      ClickTarget t;
      t.kind = ClickTarget::Kind::minimised;
      return t;
    }
    return c.target;
  };
  rig.run();
  const Lines j = rig.journal.entries();
  const Lines after = from_entry(j, "log black|--- 检查: 1-3 ---");
  ASSERT_FALSE(after.empty());
  for (const std::string& e : after) {
    EXPECT_TRUE(e.rfind("move", 0) != 0 && e != "press" && e != "release") << "a mouse event after the block: " << e;
  }
  // It waited for the game to come back before it gave up.
  double waited = 0;
  for (const std::string& e : after) {
    if (e.rfind("wait ", 0) == 0) waited += std::stod(e.substr(5));
  }
  EXPECT_GE(waited, kClickTargetPatience - 1e-6);
  const Lines lines = rig.sink.lines();
  EXPECT_EQ(count_of(lines, "red|" + scan_text::click_refused(c.reason, "1-3")), 1) << ::testing::PrintToString(lines);
  EXPECT_TRUE(has_line_containing(lines, "未读取的格子：1-3"));
}

ClickTarget covered_by(const char* title, bool ours) {
  ClickTarget t;
  t.kind = ClickTarget::Kind::covered;
  t.cover_title = title;
  t.cover_is_ours = ours;
  return t;
}

ClickTarget outside() {
  ClickTarget t;
  t.kind = ClickTarget::Kind::outside;
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Walk, Blocked,
    ::testing::Values(BlockCase{"covered", covered_by("终末地", false), false, "窗口“终末地”挡住了游戏中格子 1-3 的位置"},
                      BlockCase{"covered_by_ours", covered_by("", true), false, "本程序的窗口挡住了游戏中格子 1-3 的位置"},
                      BlockCase{"minimised", {}, true, "游戏窗口已最小化"},
                      BlockCase{"moved", outside(), false,
                                "格子 1-3 的位置不在游戏窗口的可见部分（游戏窗口被移动、缩小或移出了屏幕）"}),
    [](const ::testing::TestParamInfo<BlockCase>& i) { return std::string(i.param.name); });

// Covered for a moment only: the scan waits, then clicks the cell once the
// game is the window under it again, and reads every item.
TEST(Walk, ABriefCoverIsWaitedOut) {
  ScanRig rig;
  rig.fill(6, kOther);
  int asks = 0;
  rig.game.click_target = [&](ScreenPoint p) {
    ++asks;
    if (asks >= 3 && asks < 6) return covered_by("记事本", false);
    return rig.game.where(p);
  };
  rig.run();
  const Lines lines = rig.sink.lines();
  EXPECT_EQ(lines.back(), "blue|" + scan_text::summary({.read = 6}));
  EXPECT_FALSE(has_line_containing(lines, "[停止]"));
}

// The game moved under the program's own window mid-scan: the window is
// moved clear of what the scan reaches from the game's new place, and the
// click goes to the game. Once a scan only: a window that comes back over
// the point is refused like any other cover.
TEST(Walk, OwnWindowOverAClickPointMovesAsideOnce) {
  for (const bool comes_back : {false, true}) {
    SCOPED_TRACE(comes_back ? "it comes back" : "it stays aside");
    ScanRig rig;
    rig.fill(6, kOther);
    bool ours_over_game = false;
    int cells = 0, moves = 0;
    rig.game.click_target = [&](ScreenPoint p) {
      if (++cells == 3 || (comes_back && cells == 6)) ours_over_game = true;
      return ours_over_game ? covered_by("Veltrane", true) : rig.game.where(p);
    };
    std::optional<ScanReach> asked;
    rig.clear_own_windows = [&](const ScanReach& reach) {
      ++moves;
      asked = reach;
      ours_over_game = false;
      return KeepClearOutcome{.moved = true, .uncovered = {{0, 0, 10, 10}}};
    };
    rig.run();
    EXPECT_EQ(moves, 1);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->clicks.size(), 5u * 9 + 1) << "every cell of the visited rows and the lock";
    const Lines lines = rig.sink.lines();
    EXPECT_EQ(count_of(lines, "blue|" + std::string(scan_text::kMovedAside)), 1);
    if (comes_back) {
      EXPECT_EQ(count_of(lines, "red|" + scan_text::click_refused("本程序的窗口挡住了游戏中格子 1-5 的位置", "1-5")), 1)
          << ::testing::PrintToString(lines);
    } else {
      EXPECT_EQ(lines.back(), "blue|" + scan_text::summary({.read = 6}));
    }
  }
}

// The game minimised while a cell's panel was awaited: its capture fails,
// and the stop says that the game was minimised and where to go on, not
// that a capture failed.
TEST(Walk, MinimisedDuringAWaitStopsWithTheCauseNotACaptureFailure) {
  ScanRig rig;
  rig.fill(6, kOther);
  rig.game.panels_empty_from_cell = 3;
  rig.game.click_target = [&](ScreenPoint p) {
    if (rig.game.shown_item() < 2) return rig.game.where(p);
    ClickTarget t;
    t.kind = ClickTarget::Kind::minimised;
    return t;
  };
  rig.run();
  const Lines lines = rig.sink.lines();
  EXPECT_EQ(count_of(lines, "red|" + scan_text::click_refused("游戏窗口已最小化", "1-3")), 1)
      << ::testing::PrintToString(lines);
  EXPECT_FALSE(has_line_containing(lines, "[异常]"));
  EXPECT_TRUE(has_line_containing(lines, "未读取的格子：1-3"));
}

// A fitting item whose lock point is covered: no lock click, the cell
// counts as not read and the stop names it.
TEST(Walk, CoveredLockGetsNoClick) {
  ScanRig rig;
  rig.fill(3, kFitting);
  rig.weapons.set({kA});
  rig.game.click_target = [&](ScreenPoint p) {
    const ScreenPoint lock{rig.game.layout().origin.x + rig.game.layout().lock_x,
                           rig.game.layout().origin.y + rig.game.layout().lock_y};
    if (p.x == lock.x && p.y == lock.y) return covered_by("", false);
    return rig.game.where(p);
  };
  rig.run();
  EXPECT_EQ(rig.game.lock_clicks(), 0);
  EXPECT_FALSE(rig.game.items[0].locked);
  const Lines lines = rig.sink.lines();
  EXPECT_EQ(count_of(lines, "red|" + scan_text::click_refused("另一个窗口挡住了游戏中锁定键 的位置", "1-1")), 1)
      << ::testing::PrintToString(lines);
}

// The drag's start (the centre of cell 5-5, clicked before as a cell)
// covered when the drag comes: no press after the drag's line, the grid
// stays, and the stop names the next row's first cell.
TEST(Walk, CoveredDragStartGetsNoPress) {
  ScanRig rig;
  rig.fill(60, kOther);
  const ScreenPoint start = drag_start(ScanCalibration(rig.data).grid(), rig.game.layout().origin);
  int asked_at_start = 0;
  rig.game.click_target = [&](ScreenPoint p) {
    if (p.x == start.x && p.y == start.y && ++asked_at_start > 1) return covered_by("终末地", false);
    return rig.game.where(p);
  };
  rig.run();
  const Lines after = from_entry(rig.journal.entries(), "log black|" + scan_text::dragging(50));
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(count_of(after, "press"), 0);
  EXPECT_EQ(rig.game.top_row(), 0);
  const Lines lines = rig.sink.lines();
  EXPECT_EQ(count_of(lines, "red|" + scan_text::click_refused("窗口“终末地”挡住了游戏中翻页拖动 的位置", "6-1")), 1)
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(has_line_containing(lines, "扫描在 6-1 前停止"));
}

// Drags against the fake's row of 50 pixels (pitch 50): one row read each,
// or a stop with the distance to set before any row is skipped.
struct DragCase {
  const char* name;
  const char* distance;
  bool reads_all;
  std::string stop_part;
};

class Drags : public ::testing::TestWithParam<DragCase> {};

TEST_P(Drags, EveryItemOnceOrTheDistanceToSet) {
  const DragCase& c = GetParam();
  ScanRig rig;
  rig.fill(72, kOther);  // eight rows, then one that is not gold
  rig.dist.set(c.distance);
  rig.run();
  const Lines lines = rig.sink.lines();
  if (c.reads_all) {
    EXPECT_EQ(lines.back(), "blue|" + scan_text::summary({.read = 72})) << ::testing::PrintToString(lines);
    EXPECT_EQ(count_of(lines, "black|" + scan_text::checking(7, 8)), 1);
  } else {
    EXPECT_TRUE(has_line_containing(lines, c.stop_part)) << ::testing::PrintToString(lines);
    EXPECT_FALSE(has_line_containing(lines, "非金色基质")) << "ended as a finished scan";
    EXPECT_TRUE(has_line_containing(lines, "扫描在 6-1 前停止；请从 6-1 起重新扫描"));
  }
}

INSTANTIATE_TEST_SUITE_P(Walk, Drags,
                         ::testing::Values(DragCase{"one_row", "50", true, ""},
                                           DragCase{"a_bit_more", "90", true, ""},
                                           DragCase{"two_rows", "100", false,
                                                    drag_text::distance_should_be(50, 50)}),
                         [](const ::testing::TestParamInfo<DragCase>& i) { return std::string(i.param.name); });

// The user opened 1-1 before the start, as the guide's preparation may
// leave it: the first click changes nothing, so the scan opens 1-2 and
// clicks 1-1 again, whose panel then comes as its answer: read, and its
// fitting item locked. An item left open elsewhere needs no such detour.
TEST(Walk, FirstCellOpenedByHandIsReadInBothModes) {
  for (const bool fast : {false, true}) {
    for (const int open : {0, 2}) {
      SCOPED_TRACE(std::string(fast ? "fast" : "fixed") + ", item " + std::to_string(open) + " open");
      ScanRig rig;
      rig.game.items = {Item{true, kFitting, false}, Item{true, kOther, false}, Item{true, kOther, false},
                        Item{false, {}, false}};
      rig.weapons.set({kA});
      rig.settings.fast_mode.set(fast ? "true" : "false");
      rig.game.open_before_scan(open);
      rig.run();
      EXPECT_TRUE(rig.game.items[0].locked);
      EXPECT_EQ(rig.game.lock_clicks(), 1);
      const Lines lines = rig.sink.lines();
      EXPECT_EQ(count_of(lines, "black|" + scan_text::first_cell_open(0, 0, "1-2")), open == 0 ? 1 : 0);
      EXPECT_EQ(lines.back(), "blue|" + scan_text::summary({.read = 3, .locked = 1}));
    }
  }
}

// A stop in the middle names every cell not read and where to go on.
TEST(Walk, SummaryListsUnreadCellsAndWhereToContinue) {
  EXPECT_EQ(scan_text::unread_cells({"1-1", "1-4"}, "2-3"),
            "[统计] 未读取的格子：1-1、1-4，以及 2-3 起尚未扫描的格子；请从 1-1 起重新扫描");
  EXPECT_EQ(scan_text::unread_cells({}, "2-3"), "[统计] 扫描在 2-3 前停止；请从 2-3 起重新扫描");
  EXPECT_EQ(scan_text::unread_cells({"1-2"}, ""), "[统计] 未读取的格子：1-2；请从 1-2 起重新扫描");
}

}  // namespace
}  // namespace veltrane::testing
