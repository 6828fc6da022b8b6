// The lock plan's window on the real widgets: the records it is built from,
// the rows the user unticks, the unlock tick, the filter, the 保留 marks
// written at once, and the view by weapon.
#include "ui/plan_window.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "plan/kept_items.hpp"
#include "tests/support/idle_ports.hpp"
#include "tests/support/recording_boxes.hpp"
#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

namespace veltrane::ui {
namespace {

namespace fs = std::filesystem;
using veltrane::testing::RecordingBoxes;
using veltrane::testing::ScratchFolder;

const std::string kHeader = "\xEF\xBB\xBF时间,行,列,识别文本,规范化文本,符合的武器,结果,等待毫秒,锁定状态\r\n";
// 1-1 fits 雷鸣 and is unlocked; 1-2 fitted 长夜, gone from the table, and is
// locked; 1-3 fits 雷鸣 and is locked; 1-4 was read without text.
const std::string kLatest = kHeader +
                            "t,1,1,源石技艺强度提升+20%，暴击率提升+5%,,,不符合,1,未锁定\r\n"
                            "t,1,2,力量提升+10，智识提升+12,,长夜,原已锁定,1,已锁定\r\n"
                            "t,1,3,源石技艺强度提升，暴击率提升，意志提升,,雷鸣,原已锁定,1,已锁定\r\n"
                            "t,1,4,,,,未读到词条,1,未锁定\r\n";
// An older record of another inventory: one item only.
const std::string kOlder = kHeader + "t,1,1,物理伤害提升，意志提升,,,不符合,1,已锁定\r\n";

class PlanWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder.path() / "scans");
    write_file_atomically(folder.path() / "scans" / path_from_utf8("扫描_2026-12-16_14-05-33.csv"), kLatest);
    write_file_atomically(folder.path() / "scans" / path_from_utf8("扫描_2026-12-15_09-00-00.csv"), kOlder);
  }
  QPointer<PlanWindow> open() {
    PlanWindow::Sources sources{.record_folder = folder.path() / "scans",
                                .kept_file = folder.path() / kKeptItemsFile,
                                .table = [this] { return table; },
                                .normalizer = normalizer};
    QPointer<PlanWindow> window = new PlanWindow(&owner, std::move(sources), boxes);
    window->show();
    QApplication::processEvents();
    return window;
  }
  // Each row of the table as "position action" with its ticks: "[x]" ticked,
  // "[ ]" unticked, nothing where the row cannot be ticked.
  static std::vector<std::string> rows(const PlanWindow& window, bool visible_only = false) {
    std::vector<std::string> out;
    QStandardItemModel* table = window.item_table();
    for (int r = 0; r < table->rowCount(); ++r) {
      if (visible_only && window.table_view()->isRowHidden(r)) continue;
      const QStandardItem* chosen = table->item(r, PlanWindow::kChosen);
      std::string tick;
      if (chosen->flags() & Qt::ItemIsUserCheckable) tick = chosen->checkState() == Qt::Checked ? "[x] " : "[ ] ";
      out.push_back(tick + table->item(r, PlanWindow::kPosition)->text().toStdString() + " " +
                    table->item(r, PlanWindow::kStates)->text().toStdString());
    }
    return out;
  }
  static void click_check(QStandardItemModel* table, int row, int column) {
    QStandardItem* item = table->item(row, column);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    QApplication::processEvents();
  }

  ScratchFolder folder;
  QWidget owner;
  RecordingBoxes boxes;
  WeaponTableSnapshot table = std::make_shared<const WeaponTable>(
      WeaponTable{{"雷鸣", "6星", "源石技艺强度提升", "暴击率提升", ""}, {"破晓", "6星", "物理伤害提升", "意志提升", ""}});
  std::shared_ptr<TextNormalizer> normalizer =
      std::make_shared<TextNormalizer>(std::make_unique<veltrane::testing::IdentityConverter>());
};

TEST_F(PlanWindowTest, OpensOnTheLatestRecordWithItsPlan) {
  QPointer<PlanWindow> window = open();
  QStandardItemModel* records = window->record_list();
  ASSERT_EQ(records->rowCount(), 2);
  EXPECT_EQ(records->item(0)->text(), QStringLiteral("扫描_2026-12-16_14-05-33.csv"));
  EXPECT_EQ(records->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(records->item(1)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(window->unlock_check()->isChecked()) << "unlocking is off unless asked for";
  EXPECT_EQ(rows(*window), (std::vector<std::string>{"[x] 1-1 未锁定 → 锁定", "1-2 已锁定 → 不变",
                                                      "1-3 已锁定 → 不变", "1-4 未锁定 → 未知"}));
  EXPECT_EQ(window->item_table()->item(0, PlanWindow::kWeapons)->text(), QStringLiteral("雷鸣"));
  EXPECT_EQ(window->item_table()->item(1, PlanWindow::kReason)->text(), QStringLiteral("不符合任何武器"));
  EXPECT_EQ(window->item_table()->item(3, PlanWindow::kReason)->text(), QStringLiteral("未读到词条"));
  EXPECT_TRUE(window->summary_label()->text().contains(QStringLiteral("锁定 1 · 解锁 0 · 不变 2 · 未知 1")))
      << window->summary_label()->text().toStdString();
  EXPECT_TRUE(window->problem_label()->isHidden());

  // The older record instead: its one item, which fits 破晓 and is locked.
  records->item(0)->setCheckState(Qt::Unchecked);
  records->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(rows(*window), (std::vector<std::string>{"1-1 已锁定 → 不变"}));
  EXPECT_EQ(window->item_table()->item(0, PlanWindow::kWeapons)->text(), QStringLiteral("破晓"));
  window->close();
}

TEST_F(PlanWindowTest, UnlockTickFilterAndUntickedRows) {
  QPointer<PlanWindow> window = open();
  window->unlock_check()->setChecked(true);
  EXPECT_EQ(rows(*window), (std::vector<std::string>{"[x] 1-1 未锁定 → 锁定", "[x] 1-2 已锁定 → 解锁",
                                                      "1-3 已锁定 → 不变", "1-4 未锁定 → 未知"}));
  window->changes_only_check()->setChecked(true);
  EXPECT_EQ(rows(*window, true), (std::vector<std::string>{"[x] 1-1 未锁定 → 锁定", "[x] 1-2 已锁定 → 解锁"}));

  // Unticked rows are left out of the run, and stay unticked when the plan is
  // made again (another tick, a reload).
  click_check(window->item_table(), 0, PlanWindow::kChosen);
  EXPECT_EQ(planned_cells(window->plan()).size(), 1u);
  EXPECT_TRUE(window->summary_label()->text().contains(QStringLiteral("勾选执行 1 项")));
  window->reload_records();
  EXPECT_EQ(rows(*window, true), (std::vector<std::string>{"[ ] 1-1 未锁定 → 锁定", "[x] 1-2 已锁定 → 解锁"}));
  ASSERT_EQ(planned_cells(window->plan()).size(), 1u);
  EXPECT_EQ(plan_position_text(*planned_cells(window->plan())[0]), "1-2");
  window->close();
}

// A 保留 mark is written at once (with the file's backup) and keeps the item
// from being unlocked, in this plan and the next window's.
TEST_F(PlanWindowTest, KeptItemsAreWrittenAndNeverUnlocked) {
  QPointer<PlanWindow> window = open();
  window->unlock_check()->setChecked(true);
  click_check(window->item_table(), 1, PlanWindow::kKept);
  QApplication::processEvents();
  EXPECT_EQ(load_kept_items(folder.path() / kKeptItemsFile).texts(), (std::vector<std::string>{"力量提升，智识提升"}));
  EXPECT_EQ(rows(*window)[1], "1-2 已锁定 → 不变");
  EXPECT_EQ(window->item_table()->item(1, PlanWindow::kReason)->text(), QStringLiteral("不符合任何武器，已保留"));
  EXPECT_EQ(window->item_table()->item(1, PlanWindow::kKept)->checkState(), Qt::Checked);
  EXPECT_FALSE(window->item_table()->item(3, PlanWindow::kKept)->flags() & Qt::ItemIsUserCheckable)
      << "an item without text cannot be named in the list";
  window->close();

  QPointer<PlanWindow> next = open();
  next->unlock_check()->setChecked(true);
  EXPECT_EQ(rows(*next)[1], "1-2 已锁定 → 不变");
  // Unmarked again: the list loses it, its earlier content kept as a backup.
  click_check(next->item_table(), 1, PlanWindow::kKept);
  QApplication::processEvents();
  EXPECT_TRUE(load_kept_items(folder.path() / kKeptItemsFile).texts().empty());
  EXPECT_EQ(backups_of(folder.path() / kKeptItemsFile).size(), 1u);
  EXPECT_EQ(rows(*next)[1], "[x] 1-2 已锁定 → 解锁");
  next->close();
}

// A 保留 list that cannot be read: nothing is unlocked, nothing can be
// marked, and the window says why; the file is left as it is.
TEST_F(PlanWindowTest, AnUnreadableKeptListStopsEveryUnlock) {
  write_file_atomically(folder.path() / kKeptItemsFile, "[\"力量提升，智识提升\"");
  QPointer<PlanWindow> window = open();
  window->unlock_check()->setChecked(true);
  EXPECT_EQ(rows(*window)[1], "1-2 已锁定 → 不变");
  EXPECT_FALSE(window->problem_label()->isHidden());
  EXPECT_TRUE(window->problem_label()->text().contains(QStringLiteral("保留列表无法读取")));
  EXPECT_FALSE(window->item_table()->item(1, PlanWindow::kKept)->flags() & Qt::ItemIsUserCheckable);
  EXPECT_EQ(read_file_bytes(folder.path() / kKeptItemsFile), "[\"力量提升，智识提升\"");
  window->close();
}

TEST_F(PlanWindowTest, ByWeaponViewGroupsTheItems) {
  QPointer<PlanWindow> window = open();
  QStandardItemModel* tree = window->weapon_tree();
  ASSERT_EQ(tree->rowCount(), 3);
  auto group = [tree](int i) {
    std::vector<std::string> out{tree->item(i)->text().toStdString()};
    for (int c = 0; c < tree->item(i)->rowCount(); ++c) out.push_back(tree->item(i)->child(c)->text().toStdString());
    return out;
  };
  EXPECT_EQ(group(0), (std::vector<std::string>{"雷鸣（2 件）", "1-1", "1-3"}));
  EXPECT_EQ(group(1), (std::vector<std::string>{"破晓（0 件）"}));
  EXPECT_EQ(group(2), (std::vector<std::string>{"不符合任何武器（1 件）", "1-2"}));
  window->close();
}

TEST_F(PlanWindowTest, WithoutRecordsTheWindowSaysHowToMakeOne) {
  fs::remove_all(folder.path() / "scans");
  QPointer<PlanWindow> window = open();
  EXPECT_EQ(window->record_list()->rowCount(), 0);
  EXPECT_EQ(window->item_table()->rowCount(), 0);
  EXPECT_TRUE(window->problem_label()->text().contains(QStringLiteral("没有扫描记录")));
  window->close();
}

}  // namespace
}  // namespace veltrane::ui
