// Reads proven on the simulated game: a panel counts only once it stood still
// for the stillness the game's frame pace asks for, and it is looked at again
// right before the lock click. Slow fades, fades with stalls, a speed shorter
// than the fade, a panel that changes after it was recognised, and the one
// table of outcomes that the log, the record, the counts and the list follow.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>

#include "scan/cell_outcome.hpp"
#include "scan/frame_pace.hpp"
#include "scan/panel_watch.hpp"
#include "scan/scan_counts.hpp"
#include "scan/scan_preflight.hpp"
#include "scan/scan_record.hpp"
#include "scan/scan_text.hpp"
#include "scan_rig.hpp"

namespace veltrane::testing {
namespace {

// `n` items alternating a fitting and a non-fitting one, none locked, then
// one that is not gold.
void fill_alternating(ScanRig& rig, int n) {
  rig.game.items.clear();
  for (int i = 0; i < n; ++i) rig.game.items.push_back(Item{true, i % 2 == 0 ? kFitting : kOther, false});
  rig.game.items.push_back(Item{false, {}, false});
  rig.weapons.set({kA});
}

std::string read_record(const std::filesystem::path& folder) {
  std::ifstream file(std::filesystem::directory_iterator(folder)->path(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The 结果 of each row of the record, in order.
Lines record_outcomes(const std::string& record) {
  Lines out;
  std::size_t at = record.find("\r\n") + 2;  // past the header
  for (std::size_t end; (end = record.find("\r\n", at)) != std::string::npos; at = end + 2) {
    std::string row = record.substr(at, end - at);
    row = row.substr(0, row.rfind(','));  // the lock state
    row = row.substr(0, row.rfind(','));  // the wait
    std::size_t comma = row.rfind(',');
    std::string outcome = row.substr(comma + 1);
    if (outcome.size() >= 2 && outcome.front() == '"') outcome = outcome.substr(1, outcome.size() - 2);
    out.push_back(outcome);
  }
  return out;
}

struct TimingCase {
  const char* name;
  bool fast;
  const char* speed;
  double panel_delay;
  double panel_fade;
  double stall = 0, period = 0;  // the game's stutter
  bool cross_fade = false;       // the fade reads as the old panel for its first half
  int min_locked = 5;            // fitting items (of 6) locked at least
  friend void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }
};

class GameTimings : public ::testing::TestWithParam<TimingCase> {};

// Whatever the game's timing: no item that does not fit is ever locked, and
// every fitting one is locked or said not read; the record and the summary
// agree with the game.
TEST_P(GameTimings, NoWrongLockAndEveryFittingItemAccountedFor) {
  const TimingCase& c = GetParam();
  ScanRig rig;
  ScratchFolder folder;
  rig.record_folder = folder / "scans";
  fill_alternating(rig, 12);
  rig.settings.fast_mode.set(c.fast ? "true" : "false");
  rig.speed.set(c.speed);
  rig.game.panel_delay = c.panel_delay;
  rig.game.panel_fade = c.panel_fade;
  rig.game.selection_with_panel = true;
  rig.game.stutter_stall = c.stall;
  rig.game.stutter_period = c.period;
  rig.game.cross_fade = c.cross_fade;
  rig.run();

  const Lines outcomes = record_outcomes(read_record(folder / "scans"));
  ASSERT_EQ(outcomes.size(), 12u);
  int locked = 0, not_read = 0;
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const bool fits = i % 2 == 0;
    if (!fits) {
      EXPECT_FALSE(rig.game.items[static_cast<std::size_t>(i)].locked);
      EXPECT_NE(outcomes[static_cast<std::size_t>(i)], record_text::kLocked);
    } else if (rig.game.items[static_cast<std::size_t>(i)].locked) {
      EXPECT_EQ(outcomes[static_cast<std::size_t>(i)], record_text::kLocked);
    } else {
      EXPECT_EQ(outcomes[static_cast<std::size_t>(i)].rfind("未读取：", 0), 0u) << outcomes[static_cast<std::size_t>(i)];
    }
    locked += outcomes[static_cast<std::size_t>(i)] == record_text::kLocked;
    not_read += outcomes[static_cast<std::size_t>(i)].rfind("未读取：", 0) == 0;
    // A cell read is never another's: a fitting item is never "不符合".
    if (fits) EXPECT_NE(outcomes[static_cast<std::size_t>(i)], record_text::kNoFit);
  }
  EXPECT_EQ(rig.game.lock_clicks(), locked);
  EXPECT_GE(locked, c.min_locked) << "the proof may cost a cell now and then, not the scan";
  const Lines lines = rig.sink.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[lines.size() - 2],
            "blue|" + scan_text::summary({.read = 12 - not_read, .locked = locked, .not_read = not_read}));
}

INSTANTIATE_TEST_SUITE_P(
    ProvenReads, GameTimings,
    ::testing::Values(
        // A fade far longer than the speed: read late, once it stands.
        TimingCase{"fixed_slow_fade", false, "0.3", 0.03, 1.5},
        TimingCase{"fast_late_answers_and_fades", true, "0.5", 0.3, 0.4},
        // The speed 0: every panel is watched until it stands.
        TimingCase{"fixed_speed_zero", false, "0", 0.03, 0.1},
        // No frame for 45 ms of every 75: stalls longer than the old 25 ms
        // of stillness, in the middle of every fade.
        TimingCase{"fast_stuttering_fade", true, "0.5", 0.03, 0.3, 0.045, 0.075},
        TimingCase{"fixed_stuttering_fade", false, "0.5", 0.03, 0.3, 0.045, 0.075},
        // A starved game at the speed 0: one frame drawn in every 100 or
        // 200 ms, its fades reading as the old panel for their first half.
        // The first change seen is the old panel in the new cell's frame;
        // such a game costs cells (said), never a wrong lock.
        TimingCase{"fixed_speed_zero_starved", false, "0", 0.0, 0.1, 0.05, 0.1, true, 2},
        TimingCase{"fixed_speed_zero_starved_longer", false, "0", 0.0, 0.1, 0.12, 0.2, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Fixed mode with a speed shorter than the game's fade: each panel is read
// once it stands, and the scan says once what speed to set.
TEST(ProvenReads, FixedModeShorterThanTheFadeReadsLateAndSaysSoOnce) {
  ScanRig rig;
  fill_alternating(rig, 4);
  rig.speed.set("0.3");
  rig.game.panel_fade = 1.0;
  rig.game.selection_with_panel = true;
  rig.run();
  const Lines lines = rig.sink.lines();
  EXPECT_EQ(count_of(lines, "green|识别结果: 攻击力提升，暴击率提升"), 2);
  EXPECT_EQ(count_of(lines, "green|识别结果: 生命值提升，防御力"), 2);
  EXPECT_TRUE(rig.game.items[0].locked);
  EXPECT_TRUE(rig.game.items[2].locked);
  EXPECT_FALSE(rig.game.items[1].locked);
  EXPECT_FALSE(rig.game.items[3].locked);
  int hints = 0;
  for (const std::string& l : lines) hints += l.find("[提示] “速度” 0.3 秒短于") != std::string::npos;
  EXPECT_EQ(hints, 1);
}

// The panel changes after it was recognised and before the lock click: no
// click on the panel read; it is watched until it stands and read again.
TEST(ProvenReads, APanelThatChangesAfterRecognitionIsReadAgainBeforeAnyClick) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "fixed");
    ScanRig rig;
    rig.settings.fast_mode.set(fast ? "true" : "false");
    // The first item's panel shows at first as a non-fitting item's (item
    // 1), and becomes its own (fitting) once it has been recognised once.
    rig.game.items = {Item{true, kFitting, false, /*looks_like=*/1}, Item{true, kOther, false},
                      Item{false, {}, false}};
    rig.weapons.set({kA});
    rig.game.on_recognize = [&](int calls) {
      if (calls == 1) rig.game.items[0].looks_like = -1;
    };
    rig.run();
    const Lines lines = rig.sink.lines();
    EXPECT_TRUE(rig.game.items[0].locked);
    EXPECT_EQ(rig.game.lock_clicks(), 1);
    EXPECT_EQ(count_of(lines, "green|识别结果: 攻击力提升，暴击率提升"), 1);
    EXPECT_EQ(count_of(lines, "green|识别结果: 生命值提升，防御力"), 1) << "the second item only: the first text was "
                                                                        "not proven";
  }
}

// The game shows another item's panel (and selection) after the recognition,
// and goes on showing it: the cell read is not locked, the record says why.
TEST(ProvenReads, APanelThatIsAnotherCellsAfterRecognitionIsNotLocked) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "fixed");
    ScanRig rig;
    ScratchFolder folder;
    rig.record_folder = folder / "scans";
    rig.settings.fast_mode.set(fast ? "true" : "false");
    rig.game.items = {Item{true, kFitting, false}, Item{true, kOther, false}, Item{false, {}, false}};
    rig.weapons.set({kA});
    rig.game.on_recognize = [&](int calls) {
      if (calls == 1) rig.game.open_before_scan(1);
    };
    rig.run();
    EXPECT_EQ(rig.game.lock_clicks(), 0);
    EXPECT_FALSE(rig.game.items[0].locked);
    EXPECT_FALSE(rig.game.items[1].locked);
    const Lines outcomes = record_outcomes(read_record(folder / "scans"));
    ASSERT_GE(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], record_text::kChangedAfterRead);
    EXPECT_EQ(count_of(rig.sink.lines(), "red|" + scan_text::panel_changed_after_read(0, 0)), 1);
  }
}

// A starved game, as a busy machine gives: it stops drawing in the middle of
// a fitting item's fade for longer than any stillness asked for, takes the
// next (non-fitting) cell's click meanwhile, and draws again with that cell
// selected and the previous fade finished at once; the cell's own panel
// comes later. Neither the frozen blend nor the finished previous panel is
// that cell's answer: neither is read as the cell's, nor locked for it. In
// both modes; the speed 0 reads the first change it sees.
TEST(ProvenReads, ThePreviousFadeFinishingAfterTheNextClickIsNotThatCellsPanel) {
  struct Starved {
    const char* name;
    bool fast;
    const char* speed;
    double delay, fade, freeze_at, thaw;
  };
  for (const Starved& c : {Starved{"fast, a selection that leads the panel", true, "0.5", 0.3, 0.3, 0.4, 0.1},
                           Starved{"fixed, speed 0, short fades", false, "0", 0.03, 0.1, 0.06, 0.05},
                           Starved{"fixed, a fade longer than the speed", false, "0.3", 0.1, 0.4, 0.3, 0.05}}) {
    SCOPED_TRACE(c.name);
    ScanRig rig;
    ScratchFolder folder;
    rig.record_folder = folder / "scans";
    fill_alternating(rig, 8);
    rig.settings.fast_mode.set(c.fast ? "true" : "false");
    rig.speed.set(c.speed);
    rig.game.panel_delay = c.delay;
    rig.game.panel_fade = c.fade;
    rig.game.freeze_item = 4;
    rig.game.freeze_at = c.freeze_at;  // item 4's panel is mid-fade
    rig.game.thaw_after_next_click = c.thaw;
    rig.run();

    const Lines outcomes = record_outcomes(read_record(folder / "scans"));
    ASSERT_EQ(outcomes.size(), 8u);
    int locked = 0;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      SCOPED_TRACE(i);
      if (i % 2 == 1) {
        EXPECT_NE(outcomes[i], record_text::kLocked);
        EXPECT_FALSE(rig.game.items[i].locked);
      } else {
        EXPECT_NE(outcomes[i], record_text::kNoFit);
      }
      locked += outcomes[i] == record_text::kLocked;
    }
    // Item 5's own panel was read: the record carries its text.
    EXPECT_EQ(outcomes[5], record_text::kNoFit);
    EXPECT_EQ(rig.game.lock_clicks(), locked);
  }
}

// A game that marks the cell with its panel, whose fade starts from the old
// panel, and that stalls longer than the selection's lead: for a moment the
// cell shows selected over the previous item's panel. That is not an
// identical item until the click is older than the game's answers have
// been: the late panel is read as the cell's own, and no other item's
// verdict is acted on.
TEST(ProvenReads, ASelectedCellOverTheOldPanelInAStallIsNotTakenForAnIdenticalItem) {
  for (const char* speed : {"0.3", "0.6"}) {
    SCOPED_TRACE(speed);
    ScanRig rig;
    ScratchFolder folder;
    rig.record_folder = folder / "scans";
    fill_alternating(rig, 12);
    rig.settings.fast_mode.set("true");
    rig.speed.set(speed);
    rig.game.selection_with_panel = true;
    rig.game.fade_from_old = true;
    rig.game.panel_delay = 0.05;
    rig.game.panel_fade = 0.2;
    rig.game.stutter_stall = 0.16;
    rig.game.stutter_period = 0.19;
    rig.run();

    const Lines outcomes = record_outcomes(read_record(folder / "scans"));
    ASSERT_EQ(outcomes.size(), 12u);
    for (std::size_t i = 1; i < outcomes.size(); i += 2) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(rig.game.items[i].locked) << outcomes[i];
      EXPECT_NE(outcomes[i].rfind(record_text::kLocked, 0), 0u) << outcomes[i];
    }
    for (std::size_t i = 0; i < outcomes.size(); i += 2) {
      SCOPED_TRACE(i);
      EXPECT_NE(outcomes[i].rfind(record_text::kNoFit, 0), 0u) << "a fitting item read with its neighbour's text";
    }
  }
}

// Every ending a scan can give, each at one cell: the log, the record, the
// summary's counts and the locked list all say what the outcome table says.
TEST(CellOutcomes, LogRecordCountsAndListFollowTheOneTable) {
  ScanRig rig;
  ScratchFolder folder;
  rig.record_folder = folder / "scans";
  rig.weapons.set({kA});
  rig.game.items = {
      Item{true, kFitting, false},  // locked
      Item{true, kFitting, true},   // already locked
      Item{true, kOther, false},    // no fit
      Item{true, {}, false},        // no text
      Item{true, kFitting, false},  // lock not confirmed
      Item{true, kFitting, false},  // not read: the game stops answering
      Item{false, {}, false}};
  // The game stops answering once the fifth item is open: its lock click and
  // the sixth click change nothing.
  rig.game.freeze_after_opens = 5;
  rig.run();

  const std::vector<CellOutcome> expected = {CellOutcome::locked,   CellOutcome::already_locked,
                                             CellOutcome::no_fit,   CellOutcome::no_text,
                                             CellOutcome::lock_unconfirmed, CellOutcome::not_read_unchanged};
  const Lines outcomes = record_outcomes(read_record(folder / "scans"));
  ASSERT_EQ(outcomes.size(), expected.size());
  ScanCounts counts;
  Lines closing_lines;
  std::size_t listed = 0, unconfirmed = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const OutcomeRow& row = outcome_row(expected[i]);
    EXPECT_EQ(outcomes[i], row.record) << i;
    if (row.count) ++(counts.*row.count);
    if (row.log_line) closing_lines.push_back(row.log_line(0, static_cast<int>(i)));
    listed += row.list == ListEntry::locked;
    unconfirmed += row.list == ListEntry::unconfirmed;
  }
  counts.read = 5;
  const Lines lines = rig.sink.lines();
  for (const std::string& l : closing_lines) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& x) { return x.substr(x.find('|') + 1) == l; }),
              1)
        << l;
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "blue|" + scan_text::summary(counts)), lines.end());
  const auto entries = rig.sink.entries();
  std::size_t seen_unconfirmed = 0;
  for (const auto& e : entries) seen_unconfirmed += e.second.ends_with(" 未确认");
  EXPECT_EQ(entries.size(), listed + unconfirmed);
  EXPECT_EQ(seen_unconfirmed, unconfirmed);
}

// Every outcome has its row, each record text its own, and every cell not
// read says why in the record.
TEST(CellOutcomes, EveryOutcomeHasItsOwnRecordText) {
  const CellOutcome all[] = {CellOutcome::locked,
                             CellOutcome::lock_unconfirmed,
                             CellOutcome::already_locked,
                             CellOutcome::fits_read_only,
                             CellOutcome::no_fit,
                             CellOutcome::no_text,
                             CellOutcome::not_read_unchanged,
                             CellOutcome::not_read_same_panel,
                             CellOutcome::not_read_still_changing,
                             CellOutcome::not_read_changed_after_read,
                             CellOutcome::stopped,
                             CellOutcome::failed};
  std::map<std::string, int> texts;
  for (CellOutcome o : all) {
    const OutcomeRow& row = outcome_row(o);
    EXPECT_EQ(row.outcome, o);
    ++texts[row.record];
    const std::string record = row.record;
    if (row.count == &ScanCounts::not_read) EXPECT_EQ(record.rfind("未读取：", 0), 0u) << record;
    if (record.rfind("未读取：", 0) == 0) {
      EXPECT_EQ(row.count, &ScanCounts::not_read) << record;
      EXPECT_NE(row.log_line, nullptr) << record << ": the log says it too";
      EXPECT_EQ(row.list, ListEntry::none);
      EXPECT_TRUE(row.picture) << record << ": a cell not read keeps its picture";
    }
  }
  for (const auto& [text, n] : texts) EXPECT_EQ(n, 1) << text;
}

// The stillness asked for: conservative before anything is learnt, a few
// frames once the game's pace is seen, and longer than any stall seen in the
// middle of a change.
TEST(FramePace, StillnessFollowsTheFramesAndTheStallsSeen) {
  FramePace pace;
  EXPECT_DOUBLE_EQ(pace.required_still(), kConservativeStill);
  // Fades drawn at 60 frames a second, looked at every 5 ms: known once a
  // few have been seen to their end.
  for (int fade = 0; fade < kPanelsToLearn; ++fade) {
    EXPECT_DOUBLE_EQ(pace.required_still(), kConservativeStill) << fade;
    pace.begin_watch();
    for (int ms = 0; ms <= 100; ms += 5) pace.look(ms / 1000.0, ms > 0 && ms % 15 == 0);
    pace.end_watch_proven();
  }
  ASSERT_TRUE(pace.frame_interval().has_value());
  EXPECT_NEAR(*pace.frame_interval(), 0.015, 1e-9);
  EXPECT_LT(pace.required_still(), kConservativeStill);
  EXPECT_GE(pace.required_still(), 2 * 0.015);
  // The same fade with a 45 ms stall in its middle.
  pace.begin_watch();
  for (int ms = 0; ms <= 100; ms += 5) pace.look(ms / 1000.0, ms == 15 || ms == 30 || ms == 80 || ms == 95);
  EXPECT_GT(pace.required_still(), 0.045);
  // A stall seen across a proof raises it likewise.
  pace.stall_seen(0.2);
  EXPECT_GT(pace.required_still(), 0.2);
  pace.stall_seen(5);
  EXPECT_DOUBLE_EQ(pace.required_still(), kMaxStill);
}

// Panels that change in one step: after a few, the game is known to draw
// its panels whole and the stillness asked for falls to a few frames.
TEST(FramePace, WholePanelsTeachThatTheGameDrawsThemAtOnce) {
  FramePace pace;
  for (int i = 0; i < kPanelsToLearn; ++i) {
    EXPECT_DOUBLE_EQ(pace.required_still(), kConservativeStill) << i;
    pace.begin_watch();
    pace.look(0, false);
    pace.look(0.005, false);
    pace.look(0.010, true);
    pace.look(0.015, false);
    pace.end_watch_proven();
  }
  EXPECT_DOUBLE_EQ(pace.required_still(), kMinStill);
}

// The record's rows split into their fields (quotes undone), header left out.
std::vector<Lines> record_rows(const std::string& record) {
  std::vector<Lines> rows;
  std::size_t at = record.find("\r\n") + 2;
  for (std::size_t end; (end = record.find("\r\n", at)) != std::string::npos; at = end + 2) {
    const std::string line = record.substr(at, end - at);
    Lines fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          fields.back() += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else if (c == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

// The record's 结果 and 锁定状态 of each row.
std::vector<std::pair<std::string, std::string>> outcomes_and_locks(const std::filesystem::path& folder) {
  const std::string record = read_record(folder);
  EXPECT_NE(record.find("等待毫秒," + std::string(kLockStateColumn) + "\r\n"), std::string::npos)
      << "the lock state is the last column";
  std::vector<std::pair<std::string, std::string>> out;
  for (const Lines& row : record_rows(record)) {
    EXPECT_EQ(row.size(), 9u);
    if (row.size() == 9) out.emplace_back(row[6], row[8]);
  }
  return out;
}

// A read-only scan: every cell read as usual, never a lock click, and every
// item's lock state in the record; its count says how many fit and of those
// how many are not locked.
TEST(ReadOnlyScan, ReadsEveryItemRecordsItsLockStateAndClicksNoLock) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "fast" : "fixed");
    ScanRig rig;
    ScratchFolder folder;
    rig.record_folder = folder / "scans";
    rig.read_only = true;
    rig.settings.fast_mode.set(fast ? "true" : "false");
    rig.weapons.set({kA});
    rig.game.items = {Item{true, kFitting, false}, Item{true, kFitting, true}, Item{true, kOther, true},
                      Item{true, kOther, false},   Item{true, {}, false},      Item{true, kFitting, false},
                      Item{false, {}, false}};
    rig.run();

    EXPECT_EQ(rig.game.lock_clicks(), 0);
    for (const Item& item : rig.game.items) EXPECT_EQ(item.locked, &item == &rig.game.items[1] || &item == &rig.game.items[2]);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {record_text::kFitsReadOnly, "未锁定"}, {record_text::kAlreadyLocked, "已锁定"},
        {record_text::kNoFit, "已锁定"},        {record_text::kNoFit, "未锁定"},
        {record_text::kNoText, "未锁定"},       {record_text::kFitsReadOnly, "未锁定"}};
    EXPECT_EQ(outcomes_and_locks(folder / "scans"), expected);
    const Lines lines = rig.sink.lines();
    EXPECT_EQ(count_of(lines, std::string("blue|") + scan_text::kReadOnlyNotLocked), 2);
    EXPECT_EQ(count_of(lines, std::string("blue|") + scan_text::kLocked), 0);
    EXPECT_EQ(count_of(lines, "blue|" + scan_text::read_only_summary(
                                            {.read = 6, .already_locked = 1, .read_only_unlocked = 2})),
              1);
    EXPECT_EQ(count_of(lines, "blue|[统计] 只读扫描：读取 6 个，符合 3 个（其中未锁定 2 个），未读取 0 个，未点击锁定"), 1);
    // The locked list names only what is locked in the game.
    const auto entries = rig.sink.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].second, "1-2");
  }
}

// The lock state an ordinary scan writes: as read before acting, locked
// after a confirmed click, unknown after a click that did not take and for
// cells not read.
TEST(ReadOnlyScan, AnOrdinaryScanRecordsTheLockStateItLeft) {
  ScanRig rig;
  ScratchFolder folder;
  rig.record_folder = folder / "scans";
  rig.weapons.set({kA});
  rig.game.items = {Item{true, kFitting, false}, Item{true, kOther, true},     Item{true, kOther, false},
                    Item{true, kFitting, false}, Item{true, kFitting, false}, Item{false, {}, false}};
  rig.game.freeze_after_opens = 4;  // the fourth item's lock click and the fifth click change nothing
  rig.run();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {record_text::kLocked, "已锁定"},          {record_text::kNoFit, "已锁定"},
      {record_text::kNoFit, "未锁定"},           {record_text::kLockUnconfirmed, "未知"},
      {record_text::kNotRead, "未知"}};
  EXPECT_EQ(outcomes_and_locks(folder / "scans"), expected);
}

// Keeps what the scan hands over, and answers with a file in diagnostics/.
class FakePictures : public FailurePictures {
 public:
  struct Kept {
    long long row;
    int column;
    std::string reason;
    std::vector<ScreenRect> parts;
    cv::Size size;
  };
  std::optional<std::filesystem::path> keep(const BgrImage& capture, long long row, int column,
                                            std::string_view reason,
                                            std::span<const ScreenRect> parts) noexcept override {
    kept.push_back({row, column, std::string(reason), {parts.begin(), parts.end()}, capture.size()});
    if (refuse) return std::nullopt;
    return std::filesystem::path("/work/diagnostics") / ("p" + std::to_string(kept.size()) + ".png");
  }
  void note_preflight(std::span<const std::string> lines, bool passed) noexcept override {
    preflight_lines.assign(lines.begin(), lines.end());
    preflight_passed = passed;
    ++preflights;
  }
  std::vector<Kept> kept;
  bool refuse = false;
  std::vector<std::string> preflight_lines;
  bool preflight_passed = false;
  int preflights = 0;
};

// A cell not read, read without text, or with its lock unconfirmed leaves a
// picture of its cell, panel and lock; the log names it and the record's
// 结果 too. Cells that went well leave none.
TEST(FailurePictures, CellsThatWentWrongLeaveAPictureNamedInLogAndRecord) {
  ScanRig rig;
  ScratchFolder folder;
  rig.record_folder = folder / "scans";
  auto pictures = std::make_shared<FakePictures>();
  rig.pictures = pictures;
  rig.weapons.set({kA});
  rig.game.items = {Item{true, kFitting, false}, Item{true, kOther, false}, Item{true, {}, false},
                    Item{true, kFitting, false}, Item{true, kFitting, false}, Item{false, {}, false}};
  rig.game.freeze_after_opens = 4;
  rig.run();

  EXPECT_EQ(pictures->preflights, 1);
  EXPECT_TRUE(pictures->preflight_passed);
  ASSERT_EQ(pictures->kept.size(), 3u);
  const std::pair<int, const char*> expected[] = {
      {2, record_text::kNoText}, {3, record_text::kLockUnconfirmed}, {4, record_text::kNotRead}};
  const auto outcomes = outcomes_and_locks(folder / "scans");
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_EQ(outcomes[0].first, record_text::kLocked);
  EXPECT_EQ(outcomes[1].first, record_text::kNoFit);
  const ScanCalibration cal(rig.data);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& k = pictures->kept[i];
    const auto [column, reason] = expected[i];
    SCOPED_TRACE(reason);
    EXPECT_EQ(k.row, 0);
    EXPECT_EQ(k.column, column);
    EXPECT_EQ(k.reason, reason);
    EXPECT_EQ(k.size, cv::Size(rig.game.layout().size.width, rig.game.layout().size.height)) << "the window's capture";
    // The cell's selection box, the OCR region and the lock.
    ASSERT_EQ(k.parts.size(), 3u);
    EXPECT_EQ(k.parts[0], selection_box(cal.grid(), cal.cell_size(), cell_centre(cal.grid(), 0, column)));
    EXPECT_EQ(k.parts[1], region_box(cal.ocr_region()));
    EXPECT_EQ(k.parts[2], lock_box(cal.lock_x(), cal.lock_y()));
    const std::filesystem::path file = "/work/diagnostics/p" + std::to_string(i + 1) + ".png";
    EXPECT_EQ(outcomes[static_cast<std::size_t>(column)].first, std::string(reason) + picture_note(file));
    EXPECT_EQ(picture_note(file), "（画面: diagnostics/p" + std::to_string(i + 1) + ".png）");
    EXPECT_EQ(count_of(rig.sink.lines(), "red|" + failure_picture_line(file)), 1);
  }

  // A picture that could not be kept costs its note and line only.
  ScanRig again;
  ScratchFolder other;
  again.record_folder = other / "scans";
  auto refusing = std::make_shared<FakePictures>();
  refusing->refuse = true;
  again.pictures = refusing;
  again.game.items = {Item{true, {}, false}, Item{false, {}, false}};
  again.run();
  EXPECT_EQ(refusing->kept.size(), 1u);
  EXPECT_EQ(outcomes_and_locks(other / "scans").at(0).first, record_text::kNoText);
}

// A failure that ends the scan at a cell keeps the whole window once; the
// check before the first click hands over its findings, and when it refuses,
// the capture it judged.
TEST(FailurePictures, AFailureThatEndsTheScanAndARefusedCheckLeaveTheWholeWindow) {
  {
    ScanRig rig;
    ScratchFolder folder;
    rig.record_folder = folder / "scans";
    auto pictures = std::make_shared<FakePictures>();
    rig.pictures = pictures;
    rig.fill(2, kFitting);
    rig.game.ocr_fails = true;
    rig.run();
    ASSERT_EQ(pictures->kept.size(), 1u);
    EXPECT_EQ(pictures->kept[0].row, 0);
    EXPECT_EQ(pictures->kept[0].column, 0);
    EXPECT_TRUE(pictures->kept[0].parts.empty()) << "the whole window";
    const auto outcomes = outcomes_and_locks(folder / "scans");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].first, std::string(record_text::kFailurePrefix) + "OCR 引擎出错" +
                                     picture_note("/work/diagnostics/p1.png"));
    EXPECT_EQ(outcomes[0].second, "未知");
  }
  {
    // The window is lost before the first drag, outside any cell.
    ScanRig rig;
    auto pictures = std::make_shared<FakePictures>();
    rig.pictures = pictures;
    rig.fill(9 * 6, kOther);
    rig.game.window_gone_after_opens = 5 * 9;  // after the first five rows: the drag does not find it
    rig.run();
    ASSERT_EQ(pictures->kept.size(), 1u);
    EXPECT_EQ(pictures->kept[0].row, FailurePictures::kNoRow);
    EXPECT_TRUE(pictures->kept[0].parts.empty());
  }
  {
    ScanRig rig;
    auto pictures = std::make_shared<FakePictures>();
    rig.pictures = pictures;
    rig.fill(2, kFitting);
    rig.data["game_size"] = {rig.game.layout().size.width + 10, rig.game.layout().size.height};
    rig.run();
    EXPECT_EQ(rig.game.lock_clicks(), 0);
    EXPECT_EQ(pictures->preflights, 1);
    EXPECT_FALSE(pictures->preflight_passed);
    ASSERT_EQ(pictures->kept.size(), 1u);
    EXPECT_EQ(pictures->kept[0].row, FailurePictures::kNoRow);
    EXPECT_EQ(pictures->kept[0].reason, preflight_text::kPictureReason);
  }
}

}  // namespace
}  // namespace veltrane::testing
