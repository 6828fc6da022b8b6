#pragma once
// How a gold cell ended, and for each ending what the scan writes: the
// record's 结果, the count of the closing summary, the log line that closes
// the cell (if any) with its colour, and whether the locked list gets an
// entry. A new ending is one new row here.
#include <string>

#include "scan/log_sink.hpp"
#include "scan/scan_counts.hpp"

namespace veltrane {

enum class CellOutcome {
  locked,                // lock clicked and confirmed
  lock_unconfirmed,      // lock clicked, the item does not read locked
  already_locked,        // fitting, and locked before
  fits_read_only,        // fitting and unlocked, in a read-only scan: no lock clicked
  no_fit,                // read, fits no weapon
  no_text,               // read, no text on the panel
  not_read_unchanged,    // nothing changed after the click
  not_read_same_panel,   // the panel stood as before the click (the window changed elsewhere)
  not_read_still_changing,   // the panel never stood still within the bound
  not_read_changed_after_read,  // the panel changed after it was recognised, twice
  stopped,               // the stop came during the cell's wait
  failed,                // a failure ended the scan here (the record adds its description)
};

// What the locked list gets.
enum class ListEntry { none, locked, unconfirmed };

struct OutcomeRow {
  CellOutcome outcome;
  const char* record;               // the record's 结果
  long long ScanCounts::*count;     // the summary's count; null: none
  // The line that closes the cell; null: none.
  std::string (*log_line)(long long row, int column);
  LogTag tag;
  ListEntry list;
  // Whether the cell's picture (its selection box, the panel and the lock)
  // is kept in diagnostics/ and named in the record.
  bool picture = false;
};

const OutcomeRow& outcome_row(CellOutcome outcome);

}  // namespace veltrane
