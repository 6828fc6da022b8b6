#include "scan/cell_outcome.hpp"

#include <array>
#include <stdexcept>

#include "scan/scan_record.hpp"
#include "scan/scan_text.hpp"

namespace veltrane {

namespace {

template <const char* const* Text>
std::string fixed_line(long long, int) {
  return *Text;
}

constexpr const char* const kAlreadyLockedLine = scan_text::kAlreadyLocked;
constexpr const char* const kNoTextLine = scan_text::kNoText;
constexpr const char* const kReadOnlyLine = scan_text::kReadOnlyNotLocked;

using C = CellOutcome;
const std::array<OutcomeRow, 12> kRows{{
    {C::locked, record_text::kLocked, &ScanCounts::locked, nullptr, LogTag::blue, ListEntry::locked},
    {C::lock_unconfirmed, record_text::kLockUnconfirmed, &ScanCounts::unconfirmed, scan_text::lock_unconfirmed,
     LogTag::red, ListEntry::unconfirmed, true},
    {C::already_locked, record_text::kAlreadyLocked, &ScanCounts::already_locked, fixed_line<&kAlreadyLockedLine>,
     LogTag::red, ListEntry::locked},
    {C::fits_read_only, record_text::kFitsReadOnly, &ScanCounts::read_only_unlocked, fixed_line<&kReadOnlyLine>,
     LogTag::blue, ListEntry::none},
    {C::no_fit, record_text::kNoFit, nullptr, nullptr, LogTag::black, ListEntry::none},
    {C::no_text, record_text::kNoText, &ScanCounts::no_text, fixed_line<&kNoTextLine>, LogTag::black,
     ListEntry::none, true},
    {C::not_read_unchanged, record_text::kNotRead, &ScanCounts::not_read, scan_text::panel_unchanged, LogTag::red,
     ListEntry::none, true},
    {C::not_read_same_panel, record_text::kSamePanel, &ScanCounts::not_read, scan_text::panel_text_unchanged,
     LogTag::red, ListEntry::none, true},
    {C::not_read_still_changing, record_text::kStillChanging, &ScanCounts::not_read,
     scan_text::panel_still_changing, LogTag::red, ListEntry::none, true},
    {C::not_read_changed_after_read, record_text::kChangedAfterRead, &ScanCounts::not_read,
     scan_text::panel_changed_after_read, LogTag::red, ListEntry::none, true},
    {C::stopped, record_text::kStopped, nullptr, nullptr, LogTag::black, ListEntry::none},
    {C::failed, record_text::kFailurePrefix, nullptr, nullptr, LogTag::red, ListEntry::none},
}};

}  // namespace

const OutcomeRow& outcome_row(CellOutcome outcome) {
  for (const OutcomeRow& row : kRows) {
    if (row.outcome == outcome) return row;
  }
  throw std::logic_error("cell outcome without a row");
}

}  // namespace veltrane
