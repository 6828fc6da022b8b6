#include "plan/lock_plan.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "recognition/matcher.hpp"
#include "scan/scan_record.hpp"
#include "scan/scan_text.hpp"

namespace veltrane {

const char* plan_action_name(PlanAction action) {
  switch (action) {
    case PlanAction::lock: return "锁定";
    case PlanAction::unlock: return "解锁";
    case PlanAction::keep: return "不变";
    case PlanAction::unknown: break;
  }
  return "未知";
}

LockState PlanItem::planned() const {
  switch (action) {
    case PlanAction::lock: return LockState::locked;
    case PlanAction::unlock: return LockState::unlocked;
    default: return now;
  }
}

std::string plan_position_text(const PlanItem& item) { return position_text(item.row, item.column); }

std::string plan_weapon_names(const LockPlan& plan, const PlanItem& item) {
  std::string names;
  for (std::size_t i : item.weapons) {
    if (!names.empty()) names += "、";
    names += plan.table && i < plan.table->size() ? (*plan.table)[i].name.value_or("未知") : "未知";
  }
  return names;
}

namespace {

// Why an item without usable text is 未知: what the scan recorded of it.
std::string unread_reason(const RecordedCell& cell) {
  if (cell.outcome.starts_with(record_text::kNoText)) return plan_reason::kNoText;
  return cell.outcome.empty() ? std::string("未读取") : cell.outcome;
}

}  // namespace

LockPlan build_lock_plan(const std::vector<RecordedCell>& cells, WeaponTableSnapshot table, const TextCleaner& cleaner,
                         const KeptItems& kept, PlanOptions options) {
  if (!table) table = std::make_shared<const WeaponTable>();
  LockPlan plan;
  plan.table = table;
  // The table's attributes normalised once, with the same corrections as the items.
  std::optional<PreparedWeaponTable> prepared;
  if (!table->empty()) prepared.emplace(table, cleaner);

  for (const RecordedCell& cell : cells) {
    PlanItem item;
    item.row = cell.row;
    item.column = cell.column;
    item.lines = cell.lines;
    item.now = cell.lock;
    item.source = cell.source;
    item.action = PlanAction::unknown;

    if (cell.outcome.find("面板与点击前相同") != std::string::npos) {
      // Its panel stood as before the click: the text may be the previous item's.
      item.reason = plan_reason::kSamePanel;
      plan.items.push_back(std::move(item));
      continue;
    }
    if (cell.lines.empty()) {
      item.reason = unread_reason(cell);
      plan.items.push_back(std::move(item));
      continue;
    }
    try {
      item.attributes = cleaner.clean_text(cell.lines);
      if (prepared) {
        const std::string_view lines[] = {cell.lines};
        item.weapons = prepared->fitting(compared_pieces(lines, cleaner));
      }
    } catch (const std::exception& e) {
      item.attributes.clear();
      item.weapons.clear();
      item.reason = std::string("无法规范化识别文本: ") + e.what();
      plan.items.push_back(std::move(item));
      continue;
    }
    if (item.attributes.empty()) {
      // Nothing of the text is an attribute's character: nothing was read.
      item.reason = plan_reason::kNoText;
      plan.items.push_back(std::move(item));
      continue;
    }
    item.kept = kept.contains(item.attributes);
    const bool fits = !item.weapons.empty();
    const std::string fits_text = fits ? "符合 " + plan_weapon_names(plan, item) : std::string(plan_reason::kFitsNothing);

    if (item.now == LockState::unknown) {
      item.reason = std::string(plan_reason::kLockUnknown) + "；" + fits_text;
    } else if (fits) {
      item.action = item.now == LockState::unlocked ? PlanAction::lock : PlanAction::keep;
      item.reason = fits_text;
    } else if (item.now == LockState::unlocked) {
      item.action = PlanAction::keep;
      item.reason = plan_reason::kFitsNothing;
    } else if (item.kept) {
      item.action = PlanAction::keep;
      item.reason = plan_reason::kKept;
    } else if (options.unlock_unfit && options.kept_unreadable) {
      item.action = PlanAction::keep;
      item.reason = std::string(plan_reason::kFitsNothing) + "；保留列表无法读取，不解锁";
    } else {
      item.action = options.unlock_unfit ? PlanAction::unlock : PlanAction::keep;
      item.reason = plan_reason::kFitsNothing;
    }
    item.chosen = item.action == PlanAction::lock || item.action == PlanAction::unlock;
    plan.items.push_back(std::move(item));
  }
  std::stable_sort(plan.items.begin(), plan.items.end(), [](const PlanItem& a, const PlanItem& b) {
    return std::pair(a.row, a.column) < std::pair(b.row, b.column);
  });
  return plan;
}

std::vector<const PlanItem*> planned_cells(const LockPlan& plan) {
  std::vector<const PlanItem*> cells;
  for (const PlanItem& item : plan.items) {
    if (item.chosen && (item.action == PlanAction::lock || item.action == PlanAction::unlock)) cells.push_back(&item);
  }
  return cells;
}

PlanCounts count_plan(const LockPlan& plan) {
  PlanCounts counts;
  for (const PlanItem& item : plan.items) {
    switch (item.action) {
      case PlanAction::lock: ++counts.lock; break;
      case PlanAction::unlock: ++counts.unlock; break;
      case PlanAction::keep: ++counts.keep; break;
      case PlanAction::unknown: ++counts.unknown; break;
    }
    if (item.chosen && (item.action == PlanAction::lock || item.action == PlanAction::unlock)) ++counts.chosen;
  }
  return counts;
}

PlanByWeapon plan_by_weapon(const LockPlan& plan) {
  PlanByWeapon view;
  const std::size_t weapons = plan.table ? plan.table->size() : 0;
  view.weapons.resize(weapons);
  for (std::size_t w = 0; w < weapons; ++w) view.weapons[w].weapon = w;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const PlanItem& item = plan.items[i];
    if (!item.has_text()) continue;
    if (item.weapons.empty()) view.fits_nothing.push_back(i);
    for (std::size_t w : item.weapons) {
      if (w < weapons) view.weapons[w].items.push_back(i);
    }
  }
  return view;
}

}  // namespace veltrane
