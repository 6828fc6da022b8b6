#include "recognition/weapon_table.hpp"

#include <array>
#include <exception>

#include "recognition/csv.hpp"
#include "recognition/normalizer.hpp"
#include "util/files.hpp"
#include "util/text.hpp"
#include "util/text_encoding.hpp"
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

std::string format_error_text(std::string_view label) {
  return "CSV格式不正确\n" + std::string(label) +
         " 的第一行应是表头，其中一列名为“武器”，例如：武器,星级,毕业词条1,毕业词条2,毕业词条3";
}

void read_error(MessageBoxes& boxes, const std::string& text) { boxes.show(BoxKind::error, "读取失败", text); }

// The failure's text for a record of more fields than a record keeps.
std::optional<std::string> too_wide(const CsvRecord& record) {
  if (record.field_count <= kMaxCsvFields) return std::nullopt;
  return "第 " + std::to_string(record.line) + " 行有 " + std::to_string(record.field_count) + " 个字段，超过上限 " +
         std::to_string(kMaxCsvFields) + " 个";
}

// The file's text as UTF-8, or why it has none.
struct DecodedTable {
  bool ok = false;
  std::string text;     // without a byte-order mark
  std::string note;     // how it was converted; empty for UTF-8
  std::string problem;  // when not ok
};

std::string save_as_utf8_hint() {
  return "请用 UTF-8 编码另存（Excel：“另存为”→“CSV UTF-8(逗号分隔)”；记事本：“另存为”→编码选“UTF-8”）";
}

bool header_holds_name(std::string_view text) {
  CsvReader reader(text);
  CsvRecord header;
  if (!reader.next(header)) return false;
  for (const auto& field : header.fields) {
    if (field.find(kNameColumn) != std::string::npos) return true;
  }
  return false;
}

DecodedTable decode_table(std::string_view bytes, std::string_view label) {
  DecodedTable out;
  const std::string file(label);
  if (bytes.starts_with(kBom)) {
    bytes.remove_prefix(kBom.size());
    if (const std::size_t bad = first_invalid_utf8(bytes); bad != std::string_view::npos) {
      out.problem = file + " 以 UTF-8 标记开头，但第 " + std::to_string(kBom.size() + bad + 1) +
                    " 个字节不是有效的 UTF-8（文件可能已损坏）。" + save_as_utf8_hint();
      return out;
    }
    out.ok = true;
    out.text = std::string(bytes);
    return out;
  }
  const bool utf16le = bytes.starts_with("\xFF\xFE");
  if (utf16le || bytes.starts_with("\xFE\xFF")) {
    std::optional<std::string> text = utf16_to_utf8(bytes.substr(2), !utf16le);
    if (!text) {
      out.problem = file + " 以 UTF-16 标记开头，但内容不是有效的 UTF-16（文件可能已损坏）。" + save_as_utf8_hint();
      return out;
    }
    out.ok = true;
    out.text = std::move(*text);
    out.note = file + " 是 UTF-16 " + (utf16le ? "LE" : "BE") + " 编码，已转换读取；保存时将写为 UTF-8";
    return out;
  }
  const std::size_t bad = first_invalid_utf8(bytes);
  if (bad == std::string_view::npos) {
    out.ok = true;
    out.text = std::string(bytes);
    return out;
  }
  // Not UTF-8: GB18030 (of which GBK is a part) is taken only when its header
  // then names the weapon column, so that a damaged UTF-8 file is refused
  // rather than read as garbled names.
  if (std::optional<std::string> text = gb18030_to_utf8(bytes); text && header_holds_name(*text)) {
    out.ok = true;
    out.text = std::move(*text);
    out.note = file + " 是 GBK/GB18030 编码，已转换读取；保存时将写为 UTF-8";
    return out;
  }
  out.problem = file + " 不是有效的 UTF-8 编码（第 " + std::to_string(bad + 1) +
                " 个字节无效），也不是能认出的 GBK 或带标记的 UTF-16 武器表。" + save_as_utf8_hint();
  return out;
}

// A header field's name as a column: trimmed, then, when it names none of
// the five, converted to simplified characters.
std::string column_name(const std::string& field, const TextConverter* converter, bool& converted) {
  std::string name = trim_utf8(field);
  if (!converter) return name;
  for (const auto& column : kColumns) {
    if (name == column.first) return name;
  }
  try {
    std::string simplified = trim_utf8(converter->convert(field));
    for (const auto& column : kColumns) {
      if (simplified == column.first) {
        converted = true;
        return simplified;
      }
    }
  } catch (const std::exception&) {
    // A converter that fails leaves the name as it is.
  }
  return name;
}

// The exact name field: "武器" as it stands, or converted from traditional.
bool is_name_field(const std::string& field, const TextConverter* converter) {
  if (field == kNameColumn) return true;
  if (!converter) return false;
  try {
    return converter->convert(field) == kNameColumn;
  } catch (const std::exception&) {
    return false;
  }
}

void add_note(std::string& notes, const std::string& note) {
  if (note.empty()) return;
  if (!notes.empty()) notes += "；";
  notes += note;
}

}  // namespace

WeaponTableLoad read_weapon_table(std::string_view bytes, MessageBoxes& boxes, const TextConverter* converter,
                                  std::string_view file_label) {
  WeaponTableLoad load;
  auto fail = [&](WeaponTableRead read, const std::string& text) {
    load.read = read;
    load.problem = text;
    if (read == WeaponTableRead::unusable) {
      boxes.show(BoxKind::error, "文件格式错误", text);
    } else {
      read_error(boxes, text);
    }
  };
  // The whole file is decoded before parsing: bad bytes anywhere mean no records.
  DecodedTable decoded = decode_table(bytes, file_label);
  if (!decoded.ok) {
    fail(WeaponTableRead::partial, decoded.problem);
    return load;
  }
  load.note = decoded.note;
  const std::string_view text = decoded.text;
  CsvReader reader(text);
  CsvRecord header_record;
  if (!reader.next(header_record) || header_record.fields.empty()) {
    fail(WeaponTableRead::unusable, format_error_text(file_label));
    return load;
  }
  if (const auto wide = too_wide(header_record)) {
    fail(WeaponTableRead::partial, *wide);
    return load;
  }
  const std::vector<std::string>& header = header_record.fields;
  bool has_name = false;
  for (const auto& field : header) has_name = has_name || is_name_field(field, converter);
  if (!has_name) {
    fail(WeaponTableRead::unusable, format_error_text(file_label));
    return load;
  }

  // The column that fills each member: the last of its trimmed name.
  // Columns whose name is empty before trimming fill nothing.
  std::array<std::optional<std::size_t>, kColumns.size()> column_of{};
  WeaponRecord blank;
  std::size_t needed = 0;  // a record needs every column up to the last named one
  bool traditional = false;
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c].empty()) continue;
    needed = c + 1;
    const std::string name = column_name(header[c], converter, traditional);
    for (std::size_t m = 0; m < kColumns.size(); ++m) {
      if (name == kColumns[m].first) {
        column_of[m] = c;
        blank.*kColumns[m].second = std::string();
      }
    }
  }
  if (traditional) add_note(load.note, std::string(file_label) + " 的表头是繁体字，已按简体列名读取");

  WeaponTable& table = load.table;
  CsvRecord record;
  while (reader.next(record)) {
    if (record.fields.empty()) continue;
    if (const auto wide = too_wide(record)) {
      fail(WeaponTableRead::partial, *wide);
      return load;
    }
    if (table.size() == kMaxWeaponRows) {
      fail(WeaponTableRead::partial, "武器表最多 " + std::to_string(kMaxWeaponRows) + " 行，第 " +
                                         std::to_string(record.line) + " 行及之后的内容未读取");
      return load;
    }
    if (record.fields.size() < needed) {
      std::size_t missing = record.fields.size();
      while (header[missing].empty()) ++missing;
      fail(WeaponTableRead::partial, "第 " + std::to_string(record.line) + " 行只有 " +
                                         std::to_string(record.fields.size()) + " 个字段，少于表头的 " +
                                         std::to_string(header.size()) + " 个（缺少“" + header[missing] + "”）");
      return load;
    }
    WeaponRecord weapon = blank;
    for (std::size_t m = 0; m < kColumns.size(); ++m) {
      if (column_of[m]) weapon.*kColumns[m].second = trim_utf8(record.fields[*column_of[m]]);
    }
    table.push_back(std::move(weapon));
  }
  return load;
}

WeaponTableLoad load_weapon_table(const std::filesystem::path& csv_file, MessageBoxes& boxes,
                                  const TextConverter* converter) {
  WeaponTableLoad load;
  const std::string label = path_to_utf8(csv_file);
  std::error_code ec;
  if (!std::filesystem::exists(csv_file, ec)) {
    load.read = WeaponTableRead::missing;
    load.problem = "未检测到武器文件：" + label + "\n请确保文件在程序根目录下！";
    boxes.show(BoxKind::warning, "缺少必要文件", load.problem);
    return load;
  }
  std::string bytes;
  try {
    bytes = read_file_bytes(csv_file);
  } catch (const std::exception& e) {
    load.read = WeaponTableRead::partial;
    load.problem = e.what();
    read_error(boxes, load.problem);
    return load;
  }
  return read_weapon_table(bytes, boxes, converter, label);
}

WeaponTable read_weapon_csv(std::string_view bytes, MessageBoxes& boxes) {
  return read_weapon_table(bytes, boxes).table;
}

WeaponTable load_weapon_csv(const std::filesystem::path& csv_file, MessageBoxes& boxes) {
  return load_weapon_table(csv_file, boxes).table;
}

std::optional<std::size_t> count_weapon_csv_rows(const std::filesystem::path& csv_file) {
  std::error_code ec;
  if (!std::filesystem::exists(csv_file, ec)) return ec ? std::nullopt : std::optional<std::size_t>(0);
  std::string bytes;
  try {
    bytes = read_file_bytes(csv_file);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const DecodedTable decoded = decode_table(bytes, path_to_utf8(csv_file));
  if (!decoded.ok) return std::nullopt;
  CsvReader reader(decoded.text);
  CsvRecord record;
  std::size_t rows = 0;
  if (!reader.next(record)) return 0;  // the header, or nothing
  while (reader.next(record)) {
    if (!record.fields.empty()) ++rows;
  }
  return rows;
}

std::optional<WeaponTableProblem> weapon_table_problem(WeaponTableRead read, const WeaponTable& table,
                                                       std::string_view file_label) {
  const std::string file(file_label);
  const std::string edit = "点击“修改武器数据”";
  switch (read) {
    case WeaponTableRead::missing:
      return WeaponTableProblem{"武器表缺失", "未找到武器表 " + file + "：请把它放在程序所在的文件夹后重启，或" +
                                                    edit + "添加武器并保存"};
    case WeaponTableRead::unusable:
      return WeaponTableProblem{"武器表读取失败", "武器表 " + file +
                                                      " 格式不正确（第一行应是含“武器”列的表头），没有读到任何武器：请修正文件后重启，或" +
                                                      edit + "重新填写并保存"};
    case WeaponTableRead::partial:
      return WeaponTableProblem{
          "武器表读取失败", "武器表 " + file + " 未能完整读取（只读到 " + std::to_string(table.size()) +
                                " 行），扫描会漏掉其余武器：请修正文件后重启，或" + edit + "检查后保存"};
    case WeaponTableRead::whole: break;
  }
  if (table.empty()) {
    return WeaponTableProblem{"武器表为空", "武器表 " + file + " 中没有武器：请" + edit + "添加武器和毕业词条并保存"};
  }
  for (const WeaponRecord& record : table) {
    for (const auto* field : {&record.attr1, &record.attr2, &record.attr3}) {
      if (*field && !(*field)->empty()) return std::nullopt;
    }
  }
  return WeaponTableProblem{"武器表没有毕业词条", "武器表 " + file + " 的 " + std::to_string(table.size()) +
                                                    " 行都没有毕业词条，扫描不会锁定任何基质：请" + edit +
                                                    "填写毕业词条并保存"};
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
    write_file_keeping_backups(csv_file, weapon_csv_bytes(records));
  } catch (const std::exception& e) {
    outcome.error = e.what();
    return outcome;
  }
  outcome.ok = true;
  outcome.written = std::move(records);
  return outcome;
}

}  // namespace veltrane
