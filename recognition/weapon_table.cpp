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
constexpr std::u32string_view kNameColumn = U"武器";

// Column names in the writer's order, with the record member each fills.
using Member = std::optional<std::string> WeaponRecord::*;
constexpr std::array<std::pair<std::u32string_view, Member>, 5> kColumns{{
    {U"武器", &WeaponRecord::name},
    {U"星级", &WeaponRecord::stars},
    {U"毕业词条1", &WeaponRecord::attr1},
    {U"毕业词条2", &WeaponRecord::attr2},
    {U"毕业词条3", &WeaponRecord::attr3},
}};

void format_error(MessageBoxes& boxes) { boxes.show(BoxKind::error, "文件格式错误", "CSV格式不正确"); }
void read_error(MessageBoxes& boxes, const std::string& text) { boxes.show(BoxKind::error, "读取失败", text); }

}  // namespace

WeaponTable read_weapon_csv(std::string_view bytes, MessageBoxes& boxes) {
  const std::size_t skipped = bytes.starts_with(kBom) ? kBom.size() : 0;
  bytes.remove_prefix(skipped);
  // The whole file is decoded before parsing: bad bytes anywhere mean no records.
  if (const std::size_t bad = first_invalid_utf8(bytes); bad != std::string_view::npos) {
    read_error(boxes, "文件不是有效的 UTF-8 编码（第 " + std::to_string(skipped + bad + 1) + " 个字节无效）");
    return {};
  }
  const std::vector<CsvRecord> records = parse_csv(*decode_utf8(bytes));
  if (records.empty() || records.front().fields.empty()) {
    format_error(boxes);
    return {};
  }
  const std::vector<std::u32string>& header = records.front().fields;
  bool has_name = false;
  for (const auto& field : header) has_name = has_name || field == kNameColumn;
  if (!has_name) {
    format_error(boxes);
    return {};
  }

  // For each header column, the member it fills, or none. A later column wins
  // over an earlier one of the same trimmed name.
  std::vector<Member> column_member(header.size(), nullptr);
  WeaponRecord blank;
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c].empty()) continue;
    const std::u32string_view name = trim(header[c]);
    for (const auto& [column, member] : kColumns) {
      if (name == column) {
        column_member[c] = member;
        blank.*member = std::string();
      }
    }
  }

  WeaponTable table;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& record = records[r];
    if (record.fields.empty()) continue;
    for (std::size_t c = record.fields.size(); c < header.size(); ++c) {
      if (!header[c].empty()) {
        read_error(boxes, "第 " + std::to_string(record.line) + " 行只有 " + std::to_string(record.fields.size()) +
                              " 个字段，少于表头的 " + std::to_string(header.size()) + " 个（缺少“" +
                              encode_utf8(header[c]) + "”）");
        return table;
      }
    }
    WeaponRecord weapon = blank;
    for (std::size_t c = 0; c < header.size() && c < record.fields.size(); ++c) {
      if (column_member[c]) weapon.*column_member[c] = encode_utf8(trim(record.fields[c]));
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
    out += encode_utf8(kColumns[c].first);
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
