#pragma once
// The lock plan's window: which scan records it is built from (the latest by
// default), the plan as a table of items with the rows the user unticks, the
// "解锁不再符合的" tick, the 保留 marks, and the plan by weapon.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "plan/kept_items.hpp"
#include "plan/lock_plan.hpp"
#include "recognition/normalizer.hpp"
#include "recognition/weapon_table.hpp"
#include "util/message_box.hpp"

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTreeView;

namespace veltrane::ui {

class PlanWindow : public QWidget {
  Q_OBJECT
 public:
  struct Sources {
    std::filesystem::path record_folder;  // the scan records ("scans")
    std::filesystem::path kept_file;      // the 保留 list (Baoliu.json beside config.json)
    std::function<WeaponTableSnapshot()> table;  // the weapon table installed now
    std::shared_ptr<const TextNormalizer> normalizer;  // today's corrections
  };

  // The columns of the item table.
  enum Column { kChosen, kPosition, kAttributes, kWeapons, kStates, kReason, kKept, kColumnCount };

  // A top-level window owned by `owner`, not modal, deleted when closed.
  PlanWindow(QWidget* owner, Sources sources, MessageBoxes& boxes);

  // Lists the records again (the latest ticked when none was) and rebuilds.
  void reload_records();
  // Reads the ticked records and builds the plan with today's table and
  // corrections; the rows the user unticked stay unticked.
  void rebuild();
  // Marks the item (an index into plan().items) 保留 or not, writing the
  // list at once; a failed write is shown and changes nothing.
  void set_kept(std::size_t item, bool kept);

  const LockPlan& plan() const { return plan_; }
  // The ticked records, oldest first.
  std::vector<std::filesystem::path> chosen_records() const;

  // The models behind the three views (Qt's item widgets are left out of the
  // Windows build's Qt; the views and QStandardItemModel are in it).
  QStandardItemModel* record_list() const { return records_; }
  QCheckBox* unlock_check() const { return unlock_check_; }
  QCheckBox* changes_only_check() const { return changes_only_; }
  QStandardItemModel* item_table() const { return table_; }
  QTableView* table_view() const { return table_view_; }
  QStandardItemModel* weapon_tree() const { return tree_; }
  QTabWidget* tabs() const { return tabs_; }
  QLabel* summary_label() const { return summary_; }
  QLabel* problem_label() const { return problem_; }
  QPushButton* refresh_button() const { return refresh_; }

 private:
  QWidget* build_record_block();
  QWidget* build_options_row();
  void fill_table();
  void fill_tree();
  void apply_filter();
  void update_summary();
  void on_table_item_changed(int row, int column);

  Sources sources_;
  MessageBoxes& boxes_;
  KeptItems kept_;
  bool kept_unreadable_ = false;
  LockPlan plan_;
  // Positions the user unticked, kept across rebuilds.
  std::set<std::pair<long long, int>> unticked_;
  std::size_t unreadable_rows_ = 0;
  bool filling_ = false;

  QStandardItemModel* records_ = nullptr;
  QCheckBox* unlock_check_ = nullptr;
  QCheckBox* changes_only_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QStandardItemModel* table_ = nullptr;
  QTableView* table_view_ = nullptr;
  QStandardItemModel* tree_ = nullptr;
  QTreeView* tree_view_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* problem_ = nullptr;
  QPushButton* refresh_ = nullptr;
};

}  // namespace veltrane::ui
