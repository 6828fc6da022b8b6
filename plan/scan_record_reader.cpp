#include "plan/scan_record_reader.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include "recognition/csv.hpp"
#include "scan/scan_calibration.hpp"
#include "scan/scan_record.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace veltrane {

namespace fs = std::filesystem;

std::string record_cell_text(std::string_view cell) {
  // record_cell adds the apostrophe only before these; any other leading
  // apostrophe belongs to the text.
  if (cell.size() >= 2 && cell.front() == '\'' && std::string_view("=+-@\t\r").find(cell[1]) != std::string_view::npos) {
    cell.remove_prefix(1);
  }
  return std::string(cell);
}

namespace {

std::optional<long long> whole_number(std::string_view text) {
  const std::string trimmed = trim_utf8(text);
  long long value = 0;
  const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  if (ec != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty()) return std::nullopt;
  return value;
}

// The state an older record's outcome implies: only what the scan saw locked.
LockState state_from_outcome(std::string_view outcome) {
  if (outcome == record_text::kLocked || outcome == record_text::kAlreadyLocked) return LockState::locked;
  return LockState::unknown;
}

}  // namespace

ScanRecordRead parse_scan_record(std::string_view bytes, std::string_view label) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  CsvReader reader(bytes);
  CsvRecord record;
  // The header: the first line that holds anything.
  bool have_header = false;
  while (reader.next(record)) {
    if (!record.fields.empty()) {
      have_header = true;
      break;
    }
  }
  if (!have_header) throw std::runtime_error(std::string(label) + " 是空文件，不是扫描记录");

  std::map<std::string, std::size_t, std::less<>> column_of;
  for (std::size_t i = 0; i < record.fields.size(); ++i) column_of.try_emplace(trim_utf8(record.fields[i]), i);
  auto find = [&](const char* name) -> std::optional<std::size_t> {
    const auto it = column_of.find(std::string_view(name));
    if (it == column_of.end()) return std::nullopt;
    return it->second;
  };
  const auto row_col = find("行"), column_col = find("列"), lines_col = find("识别文本"), outcome_col = find("结果");
  if (!row_col || !column_col || !lines_col || !outcome_col) {
    throw std::runtime_error(std::string(label) + " 不是扫描记录：缺少“行”“列”“识别文本”或“结果”一栏");
  }
  const auto weapons_col = find("符合的武器"), lock_col = find(kLockStateColumn);

  ScanRecordRead read;
  read.has_lock_column = lock_col.has_value();
  const std::string source(label);
  while (reader.next(record)) {
    if (record.fields.empty()) continue;  // a blank line
    auto field = [&](std::optional<std::size_t> column) {
      return column && *column < record.fields.size() ? record_cell_text(record.fields[*column]) : std::string();
    };
    const auto row = whole_number(field(row_col));
    const auto column = whole_number(field(column_col));
    if (!row || !column || *row < 1 || *column < 1 || *column > kCellsPerRow) {
      ++read.unreadable_rows;
      continue;
    }
    RecordedCell cell;
    cell.row = *row - 1;
    cell.column = static_cast<int>(*column - 1);
    cell.lines = field(lines_col);
    cell.weapons = field(weapons_col);
    cell.outcome = field(outcome_col);
    // What the scan saw locked (a confirmed lock click, an item locked
    // before) is locked whatever the column says.
    cell.lock = lock_col ? lock_state_from_text(field(lock_col)) : LockState::unknown;
    if (cell.lock == LockState::unknown) cell.lock = state_from_outcome(cell.outcome);
    cell.source = source;
    read.cells.push_back(std::move(cell));
  }
  return read;
}

ScanRecordRead read_scan_record(const fs::path& file) {
  return parse_scan_record(read_file_bytes(file), path_to_utf8(file.filename()));
}

namespace {

// What orders two record names: the time in the name, then the number a
// record of the same second carries (none first).
std::pair<std::string, long long> record_order(const std::string& name) {
  std::string stem = name.substr(0, name.size() - 4);  // without ".csv"
  const auto underscore = stem.rfind('_');
  if (underscore != std::string::npos) {
    const std::string_view tail(stem.data() + underscore + 1, stem.size() - underscore - 1);
    // The time ends "_HH-MM-SS"; a number after it is digits only.
    if (!tail.empty() && tail.find_first_not_of("0123456789") == std::string_view::npos && tail.size() < 6) {
      if (const auto n = whole_number(tail)) return {stem.substr(0, underscore), *n};
    }
  }
  return {stem, 1};
}

}  // namespace

std::vector<fs::path> list_scan_records(const fs::path& folder) {
  std::vector<std::pair<std::pair<std::string, long long>, fs::path>> found;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (!name.starts_with("扫描_") || !name.ends_with(".csv")) continue;
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    found.emplace_back(record_order(name), it->path());
  }
  std::sort(found.begin(), found.end());
  std::vector<fs::path> files;
  for (auto& [order, path] : found) files.push_back(std::move(path));
  return files;
}

std::vector<RecordedCell> combine_records(const std::vector<ScanRecordRead>& records) {
  std::map<std::pair<long long, int>, RecordedCell> by_position;
  for (const ScanRecordRead& record : records) {
    for (const RecordedCell& cell : record.cells) by_position.insert_or_assign({cell.row, cell.column}, cell);
  }
  std::vector<RecordedCell> cells;
  cells.reserve(by_position.size());
  for (auto& [position, cell] : by_position) cells.push_back(std::move(cell));
  return cells;
}

}  // namespace veltrane
