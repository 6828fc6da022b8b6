#include "ui/plan_window.hpp"

#include <algorithm>
#include <exception>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include "plan/scan_record_reader.hpp"
#include "style/style.hpp"
#include "ui/measures.hpp"
#include "util/contain_failure.hpp"
#include "util/files.hpp"

namespace veltrane::ui {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

bool acts(const PlanItem& item) { return item.action == PlanAction::lock || item.action == PlanAction::unlock; }

// The colour of a row: green what gets locked, red what gets unlocked, grey
// what is not known.
QColor row_colour(PlanAction action) {
  switch (action) {
    case PlanAction::lock: return QColor(QString::fromLatin1(style::kGreen));
    case PlanAction::unlock: return QColor(QString::fromLatin1(style::kMutedRed));
    case PlanAction::unknown: return QColor(QStringLiteral("#888888"));
    case PlanAction::keep: break;
  }
  return QColor(Qt::black);
}

// "未锁定 → 锁定": the state now and what the plan does.
std::string states_text(const PlanItem& item) {
  return std::string(lock_state_name(item.now)) + " → " + plan_action_name(item.action);
}

// What the table shows of an item's attributes: the normalised text, or the
// recorded text when nothing of it normalised.
std::string attributes_text(const PlanItem& item) { return item.has_text() ? item.attributes : item.lines; }

}  // namespace

PlanWindow::PlanWindow(QWidget* owner, Sources sources, MessageBoxes& boxes)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint), sources_(std::move(sources)), boxes_(boxes) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("锁定计划"));

  auto* outer = new QVBoxLayout(this);
  outer->addWidget(build_record_block());
  outer->addWidget(build_options_row());

  problem_ = new QLabel;
  problem_->setWordWrap(true);
  problem_->setFont(style::yahei(9, true));
  set_colours(problem_, QString::fromLatin1(style::kMutedRed));
  problem_->hide();
  outer->addWidget(problem_);

  tabs_ = new QTabWidget;
  table_ = new QStandardItemModel(0, kColumnCount, this);
  table_->setHorizontalHeaderLabels({QStringLiteral("执行"), QStringLiteral("位置"), QStringLiteral("词条"),
                                     QStringLiteral("武器"), QStringLiteral("现在 → 计划"), QStringLiteral("原因"),
                                     QStringLiteral("保留")});
  table_view_ = new QTableView;
  table_view_->setModel(table_);
  table_view_->verticalHeader()->hide();
  table_view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_view_->setWordWrap(false);
  table_view_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_view_->horizontalHeader()->setSectionResizeMode(kAttributes, QHeaderView::Stretch);
  QObject::connect(table_, &QStandardItemModel::itemChanged, this,
                   [this](QStandardItem* cell) { on_table_item_changed(cell->row(), cell->column()); });
  tabs_->addTab(table_view_, QStringLiteral("按格子"));

  tree_ = new QStandardItemModel(this);
  auto* tree_view = new QTreeView;
  tree_view->setModel(tree_);
  tree_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_view_ = tree_view;
  tabs_->addTab(tree_view, QStringLiteral("按武器"));
  outer->addWidget(tabs_, 1);

  auto* footer = new QHBoxLayout;
  summary_ = new QLabel;
  summary_->setFont(style::yahei(9));
  footer->addWidget(summary_, 1);
  refresh_ = new QPushButton(QStringLiteral("重新读取"));
  refresh_->setToolTip(QStringLiteral("重新列出扫描记录，用现在的武器表和错字纠正重新生成计划"));
  QObject::connect(refresh_, &QPushButton::clicked, this, contained("plan refresh", [this] { reload_records(); }));
  footer->addWidget(refresh_);
  auto* close = new QPushButton(QStringLiteral("关闭"));
  QObject::connect(close, &QPushButton::clicked, this, &QWidget::close);
  footer->addWidget(close);
  outer->addLayout(footer);

  // Large enough for the table's columns, within the screen.
  const QRect available = screen() != nullptr ? screen()->availableGeometry() : QRect(0, 0, 1366, 728);
  resize(std::min(980, available.width() - 40), std::min(640, available.height() - 60));

  reload_records();
}

QWidget* PlanWindow::build_record_block() {
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  auto* heading = new QLabel(QStringLiteral("扫描记录（默认最新一份；同一背包中途停止后继续扫描的几份可一起勾选）:"));
  heading->setFont(style::yahei(9, true));
  heading->setWordWrap(true);
  column->addWidget(heading);
  records_ = new QStandardItemModel(this);
  auto* list = new QListView;
  list->setModel(records_);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setMaximumHeight(list->fontMetrics().lineSpacing() * 4 + 8);
  QObject::connect(records_, &QStandardItemModel::itemChanged, this, [this](QStandardItem*) {
    if (!filling_) contain_failure("plan rebuild", [this] { rebuild(); });
  });
  column->addWidget(list);
  return block;
}

QWidget* PlanWindow::build_options_row() {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  unlock_check_ = new QCheckBox(QStringLiteral("解锁不再符合的"));
  unlock_check_->setToolTip(
      QStringLiteral("勾选后，已锁定但不符合任何武器的物品也列入计划（解锁）；标为“保留”的物品永不解锁。"));
  QObject::connect(unlock_check_, &QCheckBox::toggled, this,
                   contained("plan rebuild", [this] { rebuild(); }));
  line->addWidget(unlock_check_);
  changes_only_ = new QCheckBox(QStringLiteral("只看会变化的"));
  QObject::connect(changes_only_, &QCheckBox::toggled, this, [this] { apply_filter(); });
  line->addWidget(changes_only_);
  line->addStretch(1);
  return row;
}

void PlanWindow::reload_records() {
  std::set<std::string> ticked;
  for (int i = 0; i < records_->rowCount(); ++i) {
    if (records_->item(i)->checkState() == Qt::Checked) ticked.insert(records_->item(i)->text().toStdString());
  }
  filling_ = true;
  records_->clear();
  std::vector<fs::path> files = list_scan_records(sources_.record_folder);
  std::reverse(files.begin(), files.end());  // newest at the top
  bool any = false;
  for (const fs::path& file : files) {
    const std::string name = path_to_utf8(file.filename());
    auto* item = new QStandardItem(q(name));
    item->setData(q(path_to_utf8(file)), Qt::UserRole);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    const bool on = ticked.count(name) != 0;
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    records_->appendRow(item);
    any = any || on;
  }
  if (!any && records_->rowCount() > 0) records_->item(0)->setCheckState(Qt::Checked);
  filling_ = false;
  rebuild();
}

std::vector<fs::path> PlanWindow::chosen_records() const {
  std::vector<fs::path> files;
  for (int i = records_->rowCount() - 1; i >= 0; --i) {  // oldest first
    const QStandardItem* item = records_->item(i);
    if (item->checkState() == Qt::Checked) files.push_back(path_from_utf8(item->data(Qt::UserRole).toString().toStdString()));
  }
  return files;
}

void PlanWindow::rebuild() {
  std::vector<std::string> problems;
  kept_unreadable_ = false;
  try {
    kept_ = load_kept_items(sources_.kept_file);
  } catch (const std::exception& e) {
    kept_ = {};
    kept_unreadable_ = true;
    problems.push_back(std::string("保留列表无法读取，本计划不解锁任何物品，也不能标记保留：") + e.what());
  }

  std::vector<ScanRecordRead> reads;
  unreadable_rows_ = 0;
  for (const fs::path& file : chosen_records()) {
    try {
      reads.push_back(read_scan_record(file));
      unreadable_rows_ += reads.back().unreadable_rows;
    } catch (const std::exception& e) {
      problems.push_back(e.what());
    }
  }
  if (records_->rowCount() == 0) {
    problems.push_back("没有扫描记录：先进行一次扫描（可勾选“只读扫描”，只读取不锁定），记录保存在 " +
                       path_to_utf8(sources_.record_folder) + " 文件夹。");
  }

  plan_ = {};
  try {
    const WeaponTableSnapshot table = sources_.table ? sources_.table() : nullptr;
    plan_ = build_lock_plan(combine_records(reads), table, sources_.normalizer->cleaner(), kept_,
                            {.unlock_unfit = unlock_check_->isChecked(), .kept_unreadable = kept_unreadable_});
  } catch (const std::exception& e) {
    problems.push_back(std::string("无法生成计划：") + e.what());
  }
  for (PlanItem& item : plan_.items) {
    if (acts(item) && unticked_.count({item.row, item.column})) item.chosen = false;
  }

  std::string text;
  for (const std::string& p : problems) text += (text.empty() ? "" : "\n") + p;
  problem_->setText(q(text));
  problem_->setVisible(!text.empty());
  fill_table();
  fill_tree();
  update_summary();
}

void PlanWindow::fill_table() {
  filling_ = true;
  table_->setRowCount(static_cast<int>(plan_.items.size()));
  for (std::size_t i = 0; i < plan_.items.size(); ++i) {
    const PlanItem& item = plan_.items[i];
    const int row = static_cast<int>(i);
    const QColor colour = row_colour(item.action);
    auto set = [&](int column, const std::string& text) {
      auto* cell = new QStandardItem(q(text));
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      cell->setForeground(colour);
      table_->setItem(row, column, cell);
      return cell;
    };
    QStandardItem* chosen = set(kChosen, "");
    if (acts(item)) {
      chosen->setFlags(chosen->flags() | Qt::ItemIsUserCheckable);
      chosen->setCheckState(item.chosen ? Qt::Checked : Qt::Unchecked);
    }
    set(kPosition, plan_position_text(item));
    set(kAttributes, attributes_text(item))->setToolTip(q(item.lines + "\n（" + item.source + "）"));
    set(kWeapons, plan_weapon_names(plan_, item));
    set(kStates, states_text(item));
    set(kReason, item.reason);
    QStandardItem* kept = set(kKept, "");
    if (item.has_text() && !kept_unreadable_) {
      kept->setFlags(kept->flags() | Qt::ItemIsUserCheckable);
      kept->setCheckState(item.kept ? Qt::Checked : Qt::Unchecked);
      kept->setToolTip(QStringLiteral("保留的物品永不解锁（按词条记在 %1）").arg(q(path_to_utf8(sources_.kept_file.filename()))));
    }
  }
  filling_ = false;
  apply_filter();
}

void PlanWindow::fill_tree() {
  tree_->clear();
  tree_->setHorizontalHeaderLabels({QStringLiteral("武器 / 位置"), QStringLiteral("词条"), QStringLiteral("现在 → 计划")});
  const PlanByWeapon view = plan_by_weapon(plan_);
  auto add_group = [&](const std::string& title, const std::vector<std::size_t>& items) {
    auto* group = new QStandardItem(q(title));
    group->setFont(style::yahei(9, true));
    group->setFlags(Qt::ItemIsEnabled);
    for (std::size_t i : items) {
      const PlanItem& item = plan_.items[i];
      QList<QStandardItem*> row{new QStandardItem(q(plan_position_text(item))), new QStandardItem(q(item.attributes)),
                                new QStandardItem(q(states_text(item)))};
      for (QStandardItem* cell : row) {
        cell->setForeground(row_colour(item.action));
        cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      }
      group->appendRow(row);
    }
    tree_->appendRow(group);
  };
  for (const WeaponItems& weapon : view.weapons) {
    const WeaponRecord& record = (*plan_.table)[weapon.weapon];
    add_group(record.name.value_or("未知") + "（" + std::to_string(weapon.items.size()) + " 件）", weapon.items);
  }
  add_group(std::string(plan_reason::kFitsNothing) + "（" + std::to_string(view.fits_nothing.size()) + " 件）",
            view.fits_nothing);
  tree_view_->expandAll();
}

void PlanWindow::apply_filter() {
  const bool changes_only = changes_only_->isChecked();
  for (std::size_t i = 0; i < plan_.items.size(); ++i) {
    table_view_->setRowHidden(static_cast<int>(i), changes_only && !acts(plan_.items[i]));
  }
}

void PlanWindow::update_summary() {
  const PlanCounts c = count_plan(plan_);
  std::string text = "锁定 " + std::to_string(c.lock) + " · 解锁 " + std::to_string(c.unlock) + " · 不变 " +
                     std::to_string(c.keep) + " · 未知 " + std::to_string(c.unknown) + "　｜　勾选执行 " +
                     std::to_string(c.chosen) + " 项";
  if (unreadable_rows_ > 0) text += "　（记录中 " + std::to_string(unreadable_rows_) + " 行无法读取）";
  summary_->setText(q(text));
}

void PlanWindow::on_table_item_changed(int row, int column) {
  if (filling_ || row < 0 || static_cast<std::size_t>(row) >= plan_.items.size()) return;
  PlanItem& item = plan_.items[static_cast<std::size_t>(row)];
  const bool checked = table_->item(row, column)->checkState() == Qt::Checked;
  if (column == kChosen && acts(item)) {
    item.chosen = checked;
    if (checked) {
      unticked_.erase({item.row, item.column});
    } else {
      unticked_.insert({item.row, item.column});
    }
    update_summary();
  } else if (column == kKept && checked != item.kept) {
    // After the click's own handling: marking rebuilds the table under it.
    QMetaObject::invokeMethod(
        this, contained("set_kept", [this, row, checked] { set_kept(static_cast<std::size_t>(row), checked); }),
        Qt::QueuedConnection);
  }
}

void PlanWindow::set_kept(std::size_t index, bool kept) {
  if (index >= plan_.items.size() || kept_unreadable_) return;
  const PlanItem& item = plan_.items[index];
  if (!item.has_text()) return;
  KeptItems next = kept_;
  next.set(item.attributes, kept);
  try {
    write_kept_items(sources_.kept_file, next);
  } catch (const std::exception& e) {
    boxes_.show(BoxKind::error, "保存失败", std::string("保留列表未能保存：") + e.what());
    fill_table();  // the mark goes back
    return;
  }
  rebuild();
}

}  // namespace veltrane::ui
