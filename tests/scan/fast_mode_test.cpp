// The scan on the simulated game when it tells identical panels apart by the
// clicked cell's selection, and in fast mode, where it reads each panel as
// soon as the game has drawn it and the speed is only the longest wait.
#include <gtest/gtest.h>

#include <algorithm>

#include "scan/scan_text.hpp"
#include "scan/scan_timings.hpp"
#include "scan_rig.hpp"

namespace veltrane::testing {
namespace {

int lines_starting(const Lines& v, const std::string& prefix) {
  return static_cast<int>(std::count_if(v.begin(), v.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Items whose panels look exactly alike: `run` fitting ones after a first
// item of another kind, then one that is not gold.
void fill_with_run(ScanRig& rig, int run) {
  rig.game.items = {Item{true, kOther, false}};
  for (int i = 0; i < run; ++i) rig.game.items.push_back(Item{true, kFitting, false, /*looks_like=*/1});
  rig.game.items.push_back(Item{false, {}, false});
  rig.weapons.set({kA});
}

struct IdenticalCase {
  const char* name;
  bool fast;
  bool marks_selection;
  bool selection_with_panel;
  double panel_delay;
  int locked;              // of the run of four
  int same_panel_warnings;
  int reads;               // of the run of four
  double panel_fade = 0;
  bool fade_from_old = false;  // the fade's first frame shows the old panel
  friend void PrintTo(const IdenticalCase& c, std::ostream* os) { *os << c.name; }
};

class IdenticalPanels : public ::testing::TestWithParam<IdenticalCase> {};

// A run of identical fitting items: where the game marks the clicked cell
// together with its panel (or a little ahead of it), every one of them is
// read and locked by one click; where it marks nothing, or marks the cell
// well before its panel comes,
// an unchanged panel may be the previous item's: not read, not locked, said.
TEST_P(IdenticalPanels, AreLockedWhereTheSelectionTellsThemApart) {
  const IdenticalCase& c = GetParam();
  ScanRig rig;
  fill_with_run(rig, 4);
  rig.settings.fast_mode.set(c.fast ? "true" : "false");
  rig.game.marks_selection = c.marks_selection;
  rig.game.selection_with_panel = c.selection_with_panel;
  rig.game.panel_delay = c.panel_delay;
  rig.game.panel_fade = c.panel_fade;
  rig.game.fade_from_old = c.fade_from_old;
  rig.run();
  const Lines lines = rig.sink.lines();
  int locked = 0;
  for (std::size_t i = 1; i <= 4; ++i) locked += rig.game.items[i].locked;
  EXPECT_EQ(locked, c.locked);
  EXPECT_EQ(rig.game.lock_clicks(), c.locked) << "one click per locked item, none elsewhere";
  EXPECT_FALSE(rig.game.items[0].locked);
  int warnings = 0;
  for (int column = 0; column < 5; ++column) warnings += count_of(lines, "red|" + scan_text::panel_text_unchanged(0, column));
  EXPECT_EQ(warnings, c.same_panel_warnings);
  EXPECT_EQ(count_of(lines, "green|识别结果: 攻击力提升，暴击率提升"), c.reads) << "none read twice";
}

INSTANTIATE_TEST_SUITE_P(
    Scan, IdenticalPanels,
    ::testing::Values(IdenticalCase{"fixed_marked", false, true, false, 0, 4, 0, 4},
                      IdenticalCase{"fixed_marked_with_panel", false, true, true, 0.05, 4, 0, 4},
                      // Without a mark: the second differs from the first
                      // only by its open lock, the rest not at all.
                      IdenticalCase{"fixed_unmarked", false, false, false, 0, 1, 1, 1},
                      // The first item comes late, after its mark: the mark
                      // cannot be trusted for the rest of the scan.
                      IdenticalCase{"fixed_marked_before_a_late_panel", false, true, false, 0.3, 1, 3, 1},
                      IdenticalCase{"fast_marked", true, true, false, 0, 4, 0, 4},
                      IdenticalCase{"fast_marked_with_a_slow_panel", true, true, true, 0.12, 4, 0, 4},
                      IdenticalCase{"fast_unmarked", true, false, false, 0, 1, 0, 1},
                      // The mark and the old panel stand together for a
                      // frame before the fade moves: no lead.
                      IdenticalCase{"fast_marked_with_a_panel_fading_from_the_old_one", true, true, true, 0.03, 4, 0, 4,
                                    0.1, true},
                      // A mark shortly ahead of the panel: an identical
                      // panel is taken only once it has stood longer.
                      IdenticalCase{"fast_marked_shortly_before_the_panel", true, true, false, 0.05, 4, 0, 4},
                      IdenticalCase{"fast_marked_before_the_panel", true, true, false, 0.15, 1, 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Fast mode on a game that answers in 50 ms and fades its panel in over
// 100 ms: every panel is read once it stands (never halfway through the
// fade), the lock is confirmed as soon as it shows, and each cell takes far
// less than the fixed mode's speed.
TEST(FastMode, ReadsEachPanelOnceItStandsAndLocksWithoutTheFixedWaits) {
  ScanRig rig;
  rig.game.items = {Item{true, kOther, false}, Item{true, kFitting, false}, Item{true, kOther, false},
                    Item{true, kFitting, false}, Item{false, {}, false}};
  rig.weapons.set({kA});
  rig.settings.fast_mode.set("true");
  rig.speed.set("1");
  rig.game.panel_delay = 0.05;
  rig.game.panel_fade = 0.1;
  rig.game.selection_with_panel = true;
  rig.run();
  const Lines lines = rig.sink.lines();
  EXPECT_EQ(count_of(lines, "green|识别结果: 生命值提升，防御力"), 2);
  EXPECT_EQ(count_of(lines, "green|识别结果: 攻击力提升，暴击率提升"), 2);
  EXPECT_EQ(lines_starting(lines, "black|-> 未读到词条"), 0) << "nothing read halfway through a fade";
  EXPECT_TRUE(rig.game.items[1].locked);
  EXPECT_TRUE(rig.game.items[3].locked);
  EXPECT_EQ(rig.game.lock_clicks(), 2);
  EXPECT_EQ(lines.back(), "blue|" + scan_text::summary({.read = 4, .locked = 2}));
  // Four cells answered in 0.15 s each plus a few polls, against 4 × 1 s of
  // speed and 2 × 0.4 s of lock waits in the fixed mode.
  EXPECT_LT(rig.clock.now(), 4 * 0.25);
  EXPECT_GT(rig.clock.now(), 4 * 0.15);
  EXPECT_EQ(rig.journal.with_prefix("wait 1").size(), 0u) << "no wait of the speed";
}

// A game that does not answer: fast mode waits the speed at most, then treats
// the cell as the fixed mode treats an unchanged panel: not read, no lock,
// and after three such cells the scan stops.
TEST(FastMode, AtTheCeilingACellIsNotRead) {
  ScanRig rig;
  rig.fill(9, kFitting);
  rig.weapons.set({kA});
  rig.settings.fast_mode.set("true");
  rig.game.freeze_after_opens = 1;
  rig.run();
  const Lines lines = rig.sink.lines();
  for (int column = 1; column <= 3; ++column) {
    EXPECT_EQ(count_of(lines, "red|" + scan_text::panel_unchanged(0, column)), 1) << column;
  }
  EXPECT_EQ(count_of(lines, "red|" + scan_text::game_not_answering(3, 0, 1)), 1);
  EXPECT_EQ(count_of(rig.journal.entries(), "move 660,300"), 1) << "the lock icon clicked for the first item only";
  // Each of the three waited the speed (0.2 s) and no more.
  EXPECT_NEAR(rig.clock.now(), 0.01 + 0.5 + 3 * 0.21, 0.2);
}

// A game whose lock marks the item's panel as well as its icon, and which
// then stops answering: the next cell compares its panel with the panel as
// the lock left it, so nothing has changed and the cell is not read (rather
// than the locked item being read again as the next one).
TEST(FastMode, AfterALockTheNextCellIsComparedWithThePanelAsTheLockLeftIt) {
  ScanRig rig;
  rig.fill(9, kFitting);
  rig.weapons.set({kA});
  rig.settings.fast_mode.set("true");
  rig.game.lock_marks_panel = true;
  rig.clock.after_wait = [&](double) {
    if (rig.game.items[0].locked) rig.game.frozen = true;
  };
  rig.run();
  const Lines lines = rig.sink.lines();
  EXPECT_TRUE(rig.game.items[0].locked);
  EXPECT_EQ(count_of(lines, "red|" + scan_text::panel_unchanged(0, 1)), 1);
  EXPECT_EQ(count_of(lines, std::string("red|") + scan_text::kAlreadyLocked), 0)
      << "the first item read again as the second";
  EXPECT_EQ(count_of(rig.journal.entries(), "ocr"), 1);
}

// The stop key during fast mode's watching ends the cell unread at once.
TEST(FastMode, AStopWhileWatchingEndsTheCellUnread) {
  ScanRig rig;
  rig.fill(9, kFitting);
  rig.weapons.set({kA});
  rig.settings.fast_mode.set("true");
  rig.game.panel_delay = 0.1;
  rig.clock.after_wait = [&](double s) {
    if (s == kPollWait && rig.clock.now() > 0.05) rig.running.clear();
  };
  rig.run();
  EXPECT_EQ(count_of(rig.journal.entries(), "ocr"), 0);
  EXPECT_EQ(rig.game.lock_clicks(), 0);
  EXPECT_EQ(count_of(rig.journal.entries(), "press"), 1);
}

// After a drag fast mode goes on once the grid has moved and stands still,
// and identical items on both sides of the drag are both locked.
TEST(FastMode, GoesOnAfterADragOnceTheGridStandsStill) {
  ScanRig rig;
  rig.game.items.assign(6 * 9, Item{true, kOther, false});
  rig.game.items[5 * 9 - 1] = Item{true, kFitting, false};
  rig.game.items[5 * 9] = Item{true, kFitting, false, /*looks_like=*/5 * 9 - 1};
  rig.game.items.push_back(Item{false, {}, false});
  rig.weapons.set({kA});
  rig.settings.fast_mode.set("true");
  rig.run();
  EXPECT_EQ(rig.game.top_row(), 2);
  EXPECT_TRUE(rig.game.items[5 * 9 - 1].locked);
  EXPECT_TRUE(rig.game.items[5 * 9].locked);
  EXPECT_EQ(rig.game.lock_clicks(), 2);
  const Lines j = rig.journal.entries();
  EXPECT_EQ(count_of(j, "wait 1.2"), 0) << "the grid stood still long before";
  EXPECT_EQ(lines_starting(rig.sink.lines(), "red|"), 0);
}

}  // namespace
}  // namespace veltrane::testing
