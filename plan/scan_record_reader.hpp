#pragma once
// Reading the scan records back (scans/扫描_*.csv, written by
// scan/scan_record.hpp): by the header's names, so that a record with the
// lock-state column and an older one without it both read, and several
// records of one inventory (a scan and its continuation) combine into one
// view of the inventory.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scan/lock_state.hpp"

namespace veltrane {

// One row of a scan record.
struct RecordedCell {
  long long row = 0;    // the row counter, from 0 (the record counts from 1)
  int column = 0;       // the column index, from 0
  std::string lines;    // 识别文本: the recognised lines joined by "，"
  std::string weapons;  // 符合的武器, as the scan found them
  std::string outcome;  // 结果
  LockState lock = LockState::unknown;
  std::string source;   // the record's file name, for the reasons shown
};

struct ScanRecordRead {
  std::vector<RecordedCell> cells;  // in the record's order
  bool has_lock_column = false;     // written by a scan that records the lock state
  std::size_t unreadable_rows = 0;  // rows whose row or column is not a position of the grid
};

// The record's cell as written, without the apostrophe that record_cell puts
// before a text a spreadsheet would run as a formula.
std::string record_cell_text(std::string_view cell);

// Reads a record from its bytes (with or without the byte-order mark). The
// columns are found by name; "行", "列", "识别文本" and "结果" must be there.
// Without the column "锁定状态" (a record made before it existed), or where
// it says 未知, the state is known only where the scan's own outcome says it:
// 已锁定 and 原已锁定 are locked, everything else unknown. Throws std::runtime_error naming `label`
// when the bytes are not a scan record.
ScanRecordRead parse_scan_record(std::string_view bytes, std::string_view label);
// The same from a file; the cells' source is the file's name. Throws
// std::runtime_error when it cannot be read or is not a scan record.
ScanRecordRead read_scan_record(const std::filesystem::path& file);

// The scan records in `folder` (扫描_*.csv), oldest first: by the time in
// their names, and within one second by the number the record adds ("_2",
// "_3", ...). None when the folder does not exist.
std::vector<std::filesystem::path> list_scan_records(const std::filesystem::path& folder);

// The records of one inventory taken together, in the order given (a scan,
// then its continuation): one cell per position, a later row for a position
// replacing an earlier one; in grid order.
std::vector<RecordedCell> combine_records(const std::vector<ScanRecordRead>& records);

}  // namespace veltrane
