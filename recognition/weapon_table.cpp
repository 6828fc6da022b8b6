#include "recognition/weapon_table.hpp"

#include <array>
#include <exception>

#include "recognition/csv.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace veltrane {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kNameColumn = "武器";

// Column names in the writer's order, with the record member each fills.
using Member = std::optional<std::string> WeaponRecord::*;
constexpr std::array<std::pair<std::string_view, Member>, 5> kColumns{{
    {"武器", &WeaponRecord::name},
    {"星级", &WeaponRecord::stars},
    {"毕业词条1", &WeaponRecord::attr1},
    {"毕业词条2", &WeaponRecord::attr2},
    {"毕业词条3", &WeaponRecord::attr3},
}};

void format_error(MessageBoxes& boxes) { boxes.show(BoxKind::error, "文件格式错误", "CSV格式不正确"); }
void read_error(MessageBoxes& boxes, const std::string& text) { boxes.show(BoxKind::error, "读取失败", text); }

// False, with the box, for a record of more fields than a record keeps.
bool check_width(const CsvRecord& record, MessageBoxes& boxes) {
  if (record.field_count <= kMaxCsvFields) return true;
  read_error(boxes, "第 " + std::to_string(record.line) + " 行有 " + std::to_string(record.field_count) +
                        " 个字段，超过上限 " + std::to_string(kMaxCsvFields) + " 个");
  return false;
}

}  // namespace

WeaponTable read_weapon_csv(std::string_view bytes, MessageBoxes& boxes) {
  const std::size_t skipped = bytes.starts_with(kBom) ? kBom.size() : 0;
  bytes.remove_prefix(skipped);
  // The whole file is checked before parsing: bad bytes anywhere mean no records.
  if (const std::size_t bad = first_invalid_utf8(bytes); bad != std::string_view::npos) {
    read_error(boxes, "文件不是有效的 UTF-8 编码（第 " + std::to_string(skipped + bad + 1) + " 个字节无效）");
    return {};
  }
  CsvReader reader(bytes);
  CsvRecord header_record;
  if (!reader.next(header_record) || header_record.fields.empty()) {
    format_error(boxes);
    return {};
  }
  if (!check_width(header_record, boxes)) return {};
  const std::vector<std::string>& header = header_record.fields;
  bool has_name = false;
  for (const auto& field : header) has_name = has_name || field == kNameColumn;
  if (!has_name) {
    format_error(boxes);
    return {};
  }

  // The column that fills each member: the last of its trimmed name.
  // Columns whose name is empty before trimming fill nothing.
  std::array<std::optional<std::size_t>, kColumns.size()> column_of{};
  WeaponRecord blank;
  std::size_t needed = 0;  // a record needs every column up to the last named one
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c].empty()) continue;
    needed = c + 1;
    const std::string name = trim_utf8(header[c]);
    for (std::size_t m = 0; m < kColumns.size(); ++m) {
      if (name == kColumns[m].first) {
        column_of[m] = c;
        blank.*kColumns[m].second = std::string();
      }
    }
  }

  WeaponTable table;
  CsvRecord record;
  while (reader.next(record)) {
    if (record.fields.empty()) continue;
    if (!check_width(record, boxes)) return table;
    if (table.size() == kMaxWeaponRows) {
      read_error(boxes, "武器表最多 " + std::to_string(kMaxWeaponRows) + " 行，第 " + std::to_string(record.line) +
                            " 行及之后的内容未读取");
      return table;
    }
    if (record.fields.size() < needed) {
      std::size_t missing = record.fields.size();
      while (header[missing].empty()) ++missing;
      read_error(boxes, "第 " + std::to_string(record.line) + " 行只有 " + std::to_string(record.fields.size()) +
                            " 个字段，少于表头的 " + std::to_string(header.size()) + " 个（缺少“" + header[missing] +
                            "”）");
      return table;
    }
    WeaponRecord weapon = blank;
    for (std::size_t m = 0; m < kColumns.size(); ++m) {
      if (column_of[m]) weapon.*kColumns[m].second = trim_utf8(record.fields[*column_of[m]]);
    }
    table.push_back(std::move(weapon));
  }
  return table;
}

WeaponTable load_weapon_csv(const std::filesystem::path& csv_file, MessageBoxes& boxes) {
  std::error_code ec;
  if (!std::filesystem::exists(csv_file, ec)) {
    boxes.show(BoxKind::warning, "缺少必要文件",
               "未检测到武器文件：" + path_to_utf8(csv_file) + "\n请确保文件在程序根目录下！");
    return {};
  }
  std::string bytes;
  try {
    bytes = read_file_bytes(csv_file);
  } catch (const std::exception& e) {
    read_error(boxes, e.what());
    return {};
  }
  return read_weapon_csv(bytes, boxes);
}

WeaponTable weapon_records_from_rows(const std::vector<WeaponRow>& rows) {
  WeaponTable records;
  for (const WeaponRow& row : rows) {
    std::string name = trim_utf8(row.name);
    if (name.empty()) continue;
    std::string stars = trim_utf8(row.stars);
    if (stars.find("星") == std::string::npos) stars += "星";
    records.push_back(WeaponRecord{std::move(name), std::move(stars), trim_utf8(row.attr1), trim_utf8(row.attr2),
                                   trim_utf8(row.attr3)});
  }
  return records;
}

std::string weapon_csv_bytes(const WeaponTable& records) {
  std::string out(kBom);
  for (std::size_t c = 0; c < kColumns.size(); ++c) {
    if (c) out += ',';
    out += kColumns[c].first;
  }
  out += "\r\n";
  for (const WeaponRecord& record : records) {
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
      if (c) out += ',';
      out += csv_field((record.*kColumns[c].second).value_or(std::string()));
    }
    out += "\r\n";
  }
  return out;
}

WeaponWriteOutcome write_weapon_csv(const std::filesystem::path& csv_file, const std::vector<WeaponRow>& rows) {
  WeaponWriteOutcome outcome;
  WeaponTable records = weapon_records_from_rows(rows);
  try {
    write_file_atomically(csv_file, weapon_csv_bytes(records));
  } catch (const std::exception& e) {
    outcome.error = e.what();
    return outcome;
  }
  outcome.ok = true;
  outcome.written = std::move(records);
  return outcome;
}

}  // namespace veltrane
