#pragma once
// The lock plan: from what a scan recorded of each item and today's weapon
// table and corrections, what should change in the game. Plain code, no
// toolkit: the plan window shows it, the plan's run carries out its ticked
// rows.
#include <cstddef>
#include <string>
#include <vector>

#include "plan/kept_items.hpp"
#include "plan/scan_record_reader.hpp"
#include "recognition/normalizer.hpp"
#include "recognition/weapon_table.hpp"

namespace veltrane {

enum class PlanAction {
  lock,     // 锁定: fits a weapon and is unlocked
  unlock,   // 解锁: locked and fits no weapon (only when asked for)
  keep,     // 不变
  unknown,  // 未知: not read, read without text, or its lock state unknown; never acted on
};

const char* plan_action_name(PlanAction action);  // "锁定", "解锁", "不变", "未知"

namespace plan_reason {
inline constexpr const char* kFitsNothing = "不符合任何武器";
inline constexpr const char* kKept = "不符合任何武器，已保留";
inline constexpr const char* kNoText = "未读到词条";
inline constexpr const char* kLockUnknown = "锁定状态未知";
// A panel that stood as before its click may be the previous item's.
inline constexpr const char* kSamePanel = "面板与点击前相同，读数不可靠";
}  // namespace plan_reason

struct PlanItem {
  long long row = 0;  // the row counter, from 0
  int column = 0;     // the column index, from 0
  std::string lines;       // the recognised text, as recorded
  std::string attributes;  // that text normalised with today's corrections: the item's key in the 保留 list
  std::vector<std::size_t> weapons;  // the weapons of the plan's table it fits today, in table order
  LockState now = LockState::unknown;
  PlanAction action = PlanAction::unknown;
  std::string reason;
  bool kept = false;    // in the 保留 list
  bool chosen = false;  // ticked: the run carries it out (lock and unlock rows, ticked at first)
  std::string source;   // the record it came from

  bool has_text() const { return !attributes.empty(); }
  // The state once the row is carried out: the state now for a row that
  // changes nothing.
  LockState planned() const;
};

struct PlanOptions {
  // "解锁不再符合的": locked items that fit no weapon are unlocked. Off unless
  // the user ticks it.
  bool unlock_unfit = false;
  // The 保留 list could not be read: no item is unlocked, since any of them
  // might be one the user keeps.
  bool kept_unreadable = false;
};

struct LockPlan {
  WeaponTableSnapshot table;    // the table the plan was made with
  std::vector<PlanItem> items;  // one per recorded position, in grid order
};

// "{row}-{col}", both counted from 1, as the log and the locked list write it.
std::string plan_position_text(const PlanItem& item);
// The names of the item's weapons, "、" between them ("未知" for a weapon without a name).
std::string plan_weapon_names(const LockPlan& plan, const PlanItem& item);

// The plan for the recorded cells (from combine_records), matched again with
// `table` and the cleaner's corrections. An item whose text cannot be
// normalised (no converter, corrections too long) is 未知 with the reason.
LockPlan build_lock_plan(const std::vector<RecordedCell>& cells, WeaponTableSnapshot table, const TextCleaner& cleaner,
                         const KeptItems& kept, PlanOptions options);

// The ticked lock and unlock rows, in grid order: what a run visits.
std::vector<const PlanItem*> planned_cells(const LockPlan& plan);

struct PlanCounts {
  std::size_t lock = 0, unlock = 0, keep = 0, unknown = 0;
  std::size_t chosen = 0;  // ticked lock and unlock rows
};
PlanCounts count_plan(const LockPlan& plan);

// The plan by weapon: for each weapon of the table, in table order, the
// items that fit it; and the items read with text that fit none.
struct WeaponItems {
  std::size_t weapon = 0;            // index in the plan's table
  std::vector<std::size_t> items;    // indices into plan.items, in grid order
};
struct PlanByWeapon {
  std::vector<WeaponItems> weapons;
  std::vector<std::size_t> fits_nothing;
};
PlanByWeapon plan_by_weapon(const LockPlan& plan);

}  // namespace veltrane
