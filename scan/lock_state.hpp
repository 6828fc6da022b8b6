#pragma once
// An item's lock state as a scan reads it from the panel, and its texts in
// the scan record's last column "锁定状态". Shared by the scan, which writes
// it, and the lock plan, which reads it back.
#include <string>
#include <string_view>

#include "util/text.hpp"

namespace veltrane {

enum class LockState { locked, unlocked, unknown };

namespace lock_state_text {
inline constexpr const char* kLocked = "已锁定";
inline constexpr const char* kUnlocked = "未锁定";
inline constexpr const char* kUnknown = "未知";
}  // namespace lock_state_text

// The record's column, written last so that older records still read.
inline constexpr const char* kLockStateColumn = "锁定状态";

inline const char* lock_state_name(LockState state) {
  switch (state) {
    case LockState::locked: return lock_state_text::kLocked;
    case LockState::unlocked: return lock_state_text::kUnlocked;
    case LockState::unknown: break;
  }
  return lock_state_text::kUnknown;
}

// 已锁定 / 未锁定; anything else (also an empty cell) is unknown.
inline LockState lock_state_from_text(std::string_view text) {
  const std::string trimmed = trim_utf8(text);
  if (trimmed == lock_state_text::kLocked) return LockState::locked;
  if (trimmed == lock_state_text::kUnlocked) return LockState::unlocked;
  return LockState::unknown;
}

}  // namespace veltrane
