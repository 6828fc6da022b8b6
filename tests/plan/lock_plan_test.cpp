// The lock plan: scan records read back by their header's names, records of
// one inventory combined, every item matched again with today's table, the
// 保留 list, and the view by weapon.
#include "plan/lock_plan.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/scan_record.hpp"
#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;

// Passes text through, so that no OpenCC data is needed.
class SameText : public TextConverter {
 public:
  std::string convert(std::string_view text) const override { return std::string(text); }
};

TextNormalizer make_normalizer(CorrectionMap corrections = {}) {
  return TextNormalizer(std::make_unique<SameText>(), std::move(corrections));
}

WeaponTableSnapshot table_of(std::vector<WeaponRecord> weapons) {
  return std::make_shared<const WeaponTable>(std::move(weapons));
}

// Today's table: 雷鸣 and 破晓. A weapon 长夜 (力量, 智识) stood in it before.
WeaponTableSnapshot todays_table() {
  return table_of({{"雷鸣", "6星", "源石技艺强度提升", "暴击率提升", ""},
                   {"破晓", "6星", "物理伤害提升", "意志提升", "终结技充能效率提升"}});
}

const std::string kThunder = "源石技艺强度提升+20%，暴击率提升+5%，力量提升+10";
const std::string kDawn = "物理伤害提升+8%，意志提升+12，终结技充能效率提升+6%";
const std::string kNight = "力量提升+10，智识提升+12，攻击力提升+5%";  // fitted 长夜, fits nothing today

std::string header(bool with_lock) {
  return std::string("\xEF\xBB\xBF时间,行,列,识别文本,规范化文本,符合的武器,结果,等待毫秒") +
         (with_lock ? ",锁定状态" : "") + "\r\n";
}

RecordedCell cell(long long row, int column, std::string lines, LockState lock, std::string outcome = "不符合") {
  RecordedCell c;
  c.row = row;
  c.column = column;
  c.lines = std::move(lines);
  c.lock = lock;
  c.outcome = std::move(outcome);
  return c;
}

// One item against today's table, under the options and the 保留 list.
TEST(LockPlan, EachItemGetsItsActionAndReason) {
  struct Case {
    const char* what;
    RecordedCell cell;
    bool unlock_unfit;
    bool kept;
    bool kept_unreadable;
    PlanAction action;
    const char* reason;
  };
  using L = LockState;
  const Case cases[] = {
      {"fits, unlocked", cell(0, 0, kThunder, L::unlocked), false, false, false, PlanAction::lock, "符合 雷鸣"},
      {"fits, locked", cell(0, 0, kThunder, L::locked, "原已锁定"), true, false, false, PlanAction::keep, "符合 雷鸣"},
      {"fits, kept and unlocked: still locked", cell(0, 0, kDawn, L::unlocked), false, true, false, PlanAction::lock,
       "符合 破晓"},
      {"fits nothing, locked, no tick", cell(0, 0, kNight, L::locked), false, false, false, PlanAction::keep,
       "不符合任何武器"},
      {"fits nothing, locked, ticked", cell(0, 0, kNight, L::locked), true, false, false, PlanAction::unlock,
       "不符合任何武器"},
      {"fits nothing, locked, ticked, kept", cell(0, 0, kNight, L::locked), true, true, false, PlanAction::keep,
       "不符合任何武器，已保留"},
      {"fits nothing, locked, ticked, 保留 list unreadable", cell(0, 0, kNight, L::locked), true, false, true,
       PlanAction::keep, "不符合任何武器；保留列表无法读取，不解锁"},
      {"fits nothing, unlocked, ticked", cell(0, 0, kNight, L::unlocked), true, false, false, PlanAction::keep,
       "不符合任何武器"},
      {"fits, lock state unknown", cell(0, 0, kThunder, L::unknown), false, false, false, PlanAction::unknown,
       "锁定状态未知；符合 雷鸣"},
      {"fits nothing, lock state unknown, ticked", cell(0, 0, kNight, L::unknown), true, false, false,
       PlanAction::unknown, "锁定状态未知；不符合任何武器"},
      {"read without text", cell(0, 0, "", L::unlocked, "未读到词条"), true, false, false, PlanAction::unknown,
       "未读到词条"},
      {"read without text, panel as before", cell(0, 0, "", L::unlocked, "未读到词条（面板与点击前相同）"), true,
       false, false, PlanAction::unknown, "面板与点击前相同，读数不可靠"},
      {"not read", cell(0, 0, "", L::unknown, "未读取：点击后画面没有变化"), true, false, false, PlanAction::unknown,
       "未读取：点击后画面没有变化"},
      {"failed", cell(0, 0, "", L::unknown, "失败: 后台截图失败"), true, false, false, PlanAction::unknown,
       "失败: 后台截图失败"},
      {"fits, but its panel stood as before the click",
       cell(0, 0, kThunder, L::unlocked, "符合，未点击锁定（面板与点击前相同）"), false, false, false,
       PlanAction::unknown, "面板与点击前相同，读数不可靠"},
      {"text without an attribute character", cell(0, 0, "+15% 12", L::locked), true, false, false,
       PlanAction::unknown, "未读到词条"},
  };
  const TextNormalizer normalizer = make_normalizer();
  for (const Case& c : cases) {
    KeptItems kept;
    if (c.kept) kept.set(normalizer.clean_text(c.cell.lines), true);
    const LockPlan plan = build_lock_plan({c.cell}, todays_table(), normalizer.cleaner(), kept,
                                          {.unlock_unfit = c.unlock_unfit, .kept_unreadable = c.kept_unreadable});
    ASSERT_EQ(plan.items.size(), 1u) << c.what;
    const PlanItem& item = plan.items[0];
    EXPECT_EQ(plan_action_name(item.action), std::string(plan_action_name(c.action))) << c.what;
    EXPECT_EQ(item.reason, c.reason) << c.what;
    const bool acts = c.action == PlanAction::lock || c.action == PlanAction::unlock;
    EXPECT_EQ(item.chosen, acts) << c.what;
    EXPECT_EQ(planned_cells(plan).size(), acts ? 1u : 0u) << c.what;
    EXPECT_EQ(item.planned(), c.action == PlanAction::lock     ? LockState::locked
                              : c.action == PlanAction::unlock ? LockState::unlocked
                                                               : c.cell.lock)
        << c.what;
  }
}

// The record's own "符合的武器" is the old table's answer; the plan matches the
// recognised text again, with today's corrections too.
TEST(LockPlan, MatchesTheRecordedTextAgainWithTodaysTableAndCorrections) {
  RecordedCell night = cell(2, 3, kNight, LockState::locked, "已锁定");
  night.weapons = "长夜";
  // 曝出律 misread for 暴击率: fits 雷鸣 only once the correction exists.
  RecordedCell misread = cell(2, 4, "源石技艺强度提升+20%，曝出律提升+5%，力量提升", LockState::unlocked);
  misread.weapons = "";

  const LockPlan before = build_lock_plan({night, misread}, todays_table(), make_normalizer().cleaner(), {},
                                          {.unlock_unfit = true});
  EXPECT_EQ(before.items[0].action, PlanAction::unlock);
  EXPECT_TRUE(before.items[0].weapons.empty());
  EXPECT_EQ(before.items[1].action, PlanAction::keep);
  EXPECT_EQ(before.items[1].reason, "不符合任何武器");

  const TextNormalizer corrected = make_normalizer({{"曝出律", "暴击率"}});
  const LockPlan after = build_lock_plan({night, misread}, todays_table(), corrected.cleaner(), {},
                                         {.unlock_unfit = true});
  EXPECT_EQ(after.items[1].action, PlanAction::lock);
  EXPECT_EQ(after.items[1].reason, "符合 雷鸣");
  EXPECT_EQ(after.items[1].attributes, "源石技艺强度提升，暴击率提升，力量提升");

  // An empty table fits nothing: every locked item would be unlocked, so the
  // tick alone decides; without it nothing changes.
  const LockPlan empty = build_lock_plan({night, misread}, table_of({}), make_normalizer().cleaner(), {}, {});
  EXPECT_EQ(empty.items[0].action, PlanAction::keep);
  EXPECT_EQ(empty.items[1].action, PlanAction::keep);
}

// Without a converter no text can be normalised: the items are 未知, never acted on.
TEST(LockPlan, AnItemThatCannotBeNormalisedIsUnknown) {
  const TextNormalizer without(nullptr);
  const LockPlan plan = build_lock_plan({cell(0, 0, kNight, LockState::locked)}, table_of({}), without.cleaner(), {},
                                        {.unlock_unfit = true});
  ASSERT_EQ(plan.items.size(), 1u);
  EXPECT_EQ(plan.items[0].action, PlanAction::unknown);
  EXPECT_TRUE(plan.items[0].reason.starts_with("无法规范化识别文本")) << plan.items[0].reason;
  EXPECT_TRUE(planned_cells(plan).empty());
}

TEST(LockPlan, PlannedCellsAreTheTickedChangesInGridOrder) {
  std::vector<RecordedCell> cells = {cell(6, 2, kThunder, LockState::unlocked), cell(0, 8, kNight, LockState::locked),
                                     cell(0, 1, kDawn, LockState::unlocked), cell(0, 3, kThunder, LockState::locked),
                                     cell(5, 0, "", LockState::unknown, "未读到词条")};
  LockPlan plan = build_lock_plan(cells, todays_table(), make_normalizer().cleaner(), {}, {.unlock_unfit = true});
  std::vector<std::string> order;
  for (const PlanItem& item : plan.items) order.push_back(plan_position_text(item));
  EXPECT_EQ(order, (std::vector<std::string>{"1-2", "1-4", "1-9", "6-1", "7-3"}));

  auto positions = [&] {
    std::vector<std::string> out;
    for (const PlanItem* item : planned_cells(plan)) out.push_back(plan_position_text(*item));
    return out;
  };
  EXPECT_EQ(positions(), (std::vector<std::string>{"1-2", "1-9", "7-3"}));
  plan.items[2].chosen = false;  // the user unticks 1-9
  EXPECT_EQ(positions(), (std::vector<std::string>{"1-2", "7-3"}));
  const PlanCounts counts = count_plan(plan);
  EXPECT_EQ(counts.lock, 2u);
  EXPECT_EQ(counts.unlock, 1u);
  EXPECT_EQ(counts.keep, 1u);
  EXPECT_EQ(counts.unknown, 1u);
  EXPECT_EQ(counts.chosen, 2u);
}

TEST(LockPlan, ByWeaponListsTheItemsOfEachWeaponAndThoseThatFitNothing) {
  // A text that fits both weapons.
  const std::string both = "源石技艺强度提升，暴击率提升，物理伤害提升，意志提升，终结技充能效率提升";
  const std::vector<RecordedCell> cells = {
      cell(0, 0, kThunder, LockState::locked),   cell(0, 1, kNight, LockState::unlocked),
      cell(0, 2, both, LockState::unknown),      cell(0, 3, "", LockState::unknown, "未读到词条"),
      cell(1, 0, kThunder, LockState::unlocked), cell(1, 1, kNight, LockState::unknown)};
  const LockPlan plan = build_lock_plan(cells, todays_table(), make_normalizer().cleaner(), {}, {});
  const PlanByWeapon view = plan_by_weapon(plan);
  ASSERT_EQ(view.weapons.size(), 2u);
  auto positions = [&](const std::vector<std::size_t>& items) {
    std::vector<std::string> out;
    for (std::size_t i : items) out.push_back(plan_position_text(plan.items[i]));
    return out;
  };
  EXPECT_EQ(positions(view.weapons[0].items), (std::vector<std::string>{"1-1", "1-3", "2-1"}));  // 雷鸣
  EXPECT_EQ(positions(view.weapons[1].items), (std::vector<std::string>{"1-3"}));                // 破晓
  EXPECT_EQ(positions(view.fits_nothing), (std::vector<std::string>{"1-2", "2-2"}));
  EXPECT_EQ(plan_weapon_names(plan, plan.items[2]), "雷鸣、破晓");
}

// --- Reading the records -------------------------------------------------------

TEST(ScanRecordReader, ReadsByTheHeadersNamesWithAndWithoutTheLockColumn) {
  const std::string with_lock = header(true) +
                                "2026-12-16 14:05:34,1,1,'+15%攻击力提升,攻击力提升,,不符合,230,已锁定\r\n"
                                "2026-12-16 14:05:35,1,2,\"力量提升，智识提升\",力量提升，智识提升,,不符合,210,未锁定\r\n"
                                "\r\n"
                                "2026-12-16 14:05:36,1,3,,,,未读到词条,200,未知\r\n"
                                "2026-12-16 14:05:36,1,5,乙,,,已点击锁定，未确认,200,未知\r\n"
                                "2026-12-16 14:05:37,x,3,,,,未读到词条,200,未知\r\n"
                                "2026-12-16 14:05:38,1,10,,,,未读到词条,200,未知\r\n"
                                "2026-12-16 14:05:39,2,1,'=A,,雷鸣,已锁定,200,\r\n";
  const ScanRecordRead read = parse_scan_record(with_lock, "扫描_a.csv");
  EXPECT_TRUE(read.has_lock_column);
  EXPECT_EQ(read.unreadable_rows, 2u);
  ASSERT_EQ(read.cells.size(), 5u);
  EXPECT_EQ(read.cells[0].lines, "+15%攻击力提升");  // the spreadsheet's apostrophe removed
  EXPECT_EQ(read.cells[0].lock, LockState::locked);
  EXPECT_EQ(read.cells[1].lines, "力量提升，智识提升");
  EXPECT_EQ(read.cells[1].lock, LockState::unlocked);
  EXPECT_EQ(read.cells[2].lock, LockState::unknown);
  EXPECT_EQ(read.cells[2].outcome, "未读到词条");
  EXPECT_EQ(read.cells[3].lock, LockState::unknown) << "a lock click not confirmed";
  EXPECT_EQ(read.cells[4].row, 1);
  EXPECT_EQ(read.cells[4].column, 0);
  EXPECT_EQ(read.cells[4].lines, "=A");
  // The column is there but empty: the outcome says the scan locked it.
  EXPECT_EQ(read.cells[4].lock, LockState::locked);
  EXPECT_EQ(read.cells[4].source, "扫描_a.csv");

  // An older record, its columns in another order: the state is known only
  // where the scan's outcome says the item was locked.
  const std::string older = "结果,列,行,识别文本\n"
                            "已锁定,1,1,甲\n"
                            "原已锁定,2,1,乙\n"
                            "不符合,3,1,丙\n"
                            "已点击锁定，未确认,4,1,丁\n"
                            "符合，未点击锁定,5,1,戊\n";
  const ScanRecordRead old = parse_scan_record(older, "old");
  EXPECT_FALSE(old.has_lock_column);
  ASSERT_EQ(old.cells.size(), 5u);
  const LockState expected[] = {LockState::locked, LockState::locked, LockState::unknown, LockState::unknown,
                                LockState::unknown};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(old.cells[i].column, static_cast<int>(i));
    EXPECT_EQ(old.cells[i].lock, expected[i]) << old.cells[i].outcome;
  }
}

TEST(ScanRecordReader, RefusesWhatIsNotAScanRecord) {
  for (const std::string& bytes : {std::string(), std::string("\xEF\xBB\xBF\r\n"),
                                  std::string("武器,星级,毕业词条1\r\n雷鸣,6星,暴击率提升\r\n"),
                                  std::string("时间,行,识别文本,结果\r\n")}) {
    try {
      parse_scan_record(bytes, "x.csv");
      ADD_FAILURE() << "read: " << bytes;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("x.csv"), std::string::npos) << e.what();
    }
  }
}

// What the scan writes reads back: its apostrophes and quoting undone.
TEST(ScanRecordReader, ReadsWhatTheScanWrites) {
  ScratchFolder dir;
  ScanRecord record(dir / "scans", std::chrono::system_clock::now(), nullptr);
  const auto now = std::chrono::system_clock::now();
  record.add(now, {0, 0, "+15%攻击力提升，\"暴击\",率", "攻击力提升，暴击率", "雷鸣", record_text::kLocked, 230});
  record.add(now, {5, 8, "-意志提升", "意志提升", "", record_text::kNoFit, 200});
  ASSERT_TRUE(record.file().has_value());
  const ScanRecordRead read = read_scan_record(*record.file());
  ASSERT_EQ(read.cells.size(), 2u);
  EXPECT_EQ(read.cells[0].lines, "+15%攻击力提升，\"暴击\",率");
  EXPECT_EQ(read.cells[0].weapons, "雷鸣");
  EXPECT_EQ(read.cells[0].lock, LockState::locked);
  EXPECT_EQ(read.cells[1].row, 5);
  EXPECT_EQ(read.cells[1].column, 8);
  EXPECT_EQ(read.cells[1].lines, "-意志提升");
  EXPECT_EQ(read.cells[1].lock, LockState::unknown);
  EXPECT_EQ(read.cells[0].source, path_to_utf8(record.file()->filename()));
  EXPECT_TRUE(read.has_lock_column) << "the scan writes the lock state as its last column";
}

// The lock state the scan wrote wins over what its outcome implies, a
// read-only row and a row with a picture's note included.
TEST(ScanRecordReader, ReadsTheLockStateTheScanWrote) {
  ScratchFolder dir;
  ScanRecord record(dir / "scans", std::chrono::system_clock::now(), nullptr);
  const auto now = std::chrono::system_clock::now();
  ScanRecordRow row{0, 0, "攻击力提升", "攻击力提升", "雷鸣", record_text::kFitsReadOnly, 230};
  row.lock = LockState::unlocked;
  record.add(now, row);
  row = {0, 1, "意志提升", "意志提升", "", record_text::kNoFit, 200};
  row.lock = LockState::locked;
  record.add(now, row);
  row = {0, 2, "攻击力提升", "攻击力提升", "雷鸣",
         std::string(record_text::kLockUnconfirmed) + picture_note(dir / "diagnostics" / "a.png"), 200};
  record.add(now, row);
  row = {0, 3, "", "", "", std::string(record_text::kNoText) + picture_note(dir / "diagnostics" / "b.png"), 200};
  row.lock = LockState::unlocked;
  record.add(now, row);
  const ScanRecordRead read = read_scan_record(*record.file());
  ASSERT_EQ(read.cells.size(), 4u);
  EXPECT_EQ(read.cells[0].lock, LockState::unlocked);
  EXPECT_EQ(read.cells[0].outcome, record_text::kFitsReadOnly);
  EXPECT_EQ(read.cells[1].lock, LockState::locked) << "no outcome of its own says so: only the column";
  EXPECT_EQ(read.cells[2].lock, LockState::unknown);
  EXPECT_EQ(read.cells[2].outcome, "已点击锁定，未确认（画面: diagnostics/a.png）");
  EXPECT_EQ(read.cells[3].lock, LockState::unlocked);
}

// A scan stopped and continued: two records of one inventory, the later row
// for a position replacing the earlier.
TEST(ScanRecordReader, RecordsOfOneInventoryCombineLaterRowsWinning) {
  const ScanRecordRead first = parse_scan_record(header(true) +
                                                     "t,1,1,甲,,,不符合,1,已锁定\r\n"
                                                     "t,1,2,乙,,,不符合,1,未锁定\r\n"
                                                     "t,4,9,,,,已停止，未读取,1,未知\r\n",
                                                 "扫描_1.csv");
  const ScanRecordRead second = parse_scan_record(header(true) +
                                                      "t,4,9,丙,,,不符合,1,已锁定\r\n"
                                                      "t,5,1,丁,,,不符合,1,未锁定\r\n"
                                                      "t,1,2,戊,,,不符合,1,已锁定\r\n",
                                                  "扫描_2.csv");
  const std::vector<RecordedCell> cells = combine_records({first, second});
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].lines, "甲");
  EXPECT_EQ(cells[1].lines, "戊");
  EXPECT_EQ(cells[1].source, "扫描_2.csv");
  EXPECT_EQ(cells[2].lines, "丙");
  EXPECT_EQ(cells[2].row, 3);
  EXPECT_EQ(cells[3].lines, "丁");
}

TEST(ScanRecordReader, ListsTheRecordsOldestFirst) {
  ScratchFolder dir;
  EXPECT_TRUE(list_scan_records(dir / "scans").empty());
  fs::create_directories(dir / "scans" / path_from_utf8("扫描_2026-12-16_14-05-35.csv"));  // a folder
  for (const char* name : {"扫描_2026-12-16_14-05-33_10.csv", "扫描_2026-12-16_14-05-33.csv",
                           "扫描_2026-12-16_14-05-33_2.csv", "扫描_2026-12-15_23-59-59.csv", "notes.csv",
                           "扫描_2026-12-16_14-05-34.txt", "计划_2026-12-16_14-05-34.csv"}) {
    write_file_atomically(dir / "scans" / path_from_utf8(name), "x");
  }
  std::vector<std::string> names;
  for (const fs::path& p : list_scan_records(dir / "scans")) names.push_back(path_to_utf8(p.filename()));
  EXPECT_EQ(names, (std::vector<std::string>{"扫描_2026-12-15_23-59-59.csv", "扫描_2026-12-16_14-05-33.csv",
                                             "扫描_2026-12-16_14-05-33_2.csv", "扫描_2026-12-16_14-05-33_10.csv"}));
}

// --- The 保留 list -------------------------------------------------------------

TEST(KeptItems, WrittenWithBackupsAndReadBack) {
  ScratchFolder dir;
  const fs::path file = dir / kKeptItemsFile;
  EXPECT_TRUE(load_kept_items(file).texts().empty()) << "no file: an empty list";
  EXPECT_FALSE(fs::exists(file));

  KeptItems kept;
  kept.set("力量提升，智识提升", true);
  kept.set("意志提升", true);
  kept.set("力量提升，智识提升", true);  // once only
  kept.set("", true);                    // nothing to key it by
  write_kept_items(file, kept);
  EXPECT_EQ(read_file_bytes(file), "[\r\n    \"力量提升，智识提升\",\r\n    \"意志提升\"\r\n]");
  EXPECT_EQ(load_kept_items(file).texts(), kept.texts());
  EXPECT_TRUE(backups_of(file).empty());

  kept.set("力量提升，智识提升", false);
  write_kept_items(file, kept);
  EXPECT_EQ(load_kept_items(file).texts(), (std::vector<std::string>{"意志提升"}));
  ASSERT_EQ(backups_of(file).size(), 1u) << "the earlier list is kept";
  EXPECT_EQ(load_kept_items(backups_of(file)[0]).texts().size(), 2u);
}

TEST(KeptItems, AFileThatIsNotAListOfTextsIsAFailure) {
  ScratchFolder dir;
  const fs::path file = dir / kKeptItemsFile;
  for (const char* bytes : {"", "{\"a\": \"b\"}", "[\"a\", 1]", "[\"a\"", "null"}) {
    write_file_atomically(file, bytes);
    EXPECT_THROW(load_kept_items(file), std::runtime_error) << bytes;
  }
  write_file_atomically(file, "\xEF\xBB\xBF[\"意志提升\"]");
  EXPECT_TRUE(load_kept_items(file).contains("意志提升"));
}

}  // namespace
}  // namespace veltrane
