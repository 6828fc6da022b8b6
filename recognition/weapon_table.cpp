#include "recognition/weapon_table.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <functional>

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

// Whether a line reads as Chinese text in UTF-8: valid UTF-8 with at least
// one character of three bytes, every character beyond ASCII an ideograph,
// Chinese punctuation or a full-width form. GBK bytes read as UTF-8 make
// Latin, Greek or Cyrillic letters long before they make such a line.
bool is_chinese_utf8_line(std::string_view line) {
  const std::optional<std::u32string> text = decode_utf8(line);
  if (!text) return false;
  bool wide = false;
  for (const char32_t c : *text) {
    if (c < 0x80) continue;
    if (c < 0x800) return false;
    wide = true;
    const bool chinese = (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF) ||
                         (c >= 0x3400 && c <= 0x4DBF) || c == 0x2026 || c == 0x2014 || (c >= 0x2018 && c <= 0x201D);
    if (!chinese) return false;
  }
  return wide;
}

// A file that is not UTF-8 as a whole, yet some of whose lines are Chinese
// in UTF-8: rows pasted from another file into a GBK table (or the other way
// round). Gives the numbers of one line of each kind; nothing otherwise.
std::optional<std::pair<std::size_t, std::size_t>> mixed_lines(std::string_view bytes) {
  std::optional<std::size_t> utf8_line, other_line;
  std::size_t number = 1;
  for (std::size_t start = 0; start < bytes.size(); ++number) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    start = end + 1;
    if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) continue;
    if (is_chinese_utf8_line(line)) {
      if (!utf8_line) utf8_line = number;
    } else if (first_invalid_utf8(line) != std::string_view::npos) {
      if (!other_line) other_line = number;
    }
    if (utf8_line && other_line) return std::pair{*utf8_line, *other_line};
  }
  return std::nullopt;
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
  // Not UTF-8: GB18030 (of which GBK is a part) is taken only when every
  // line is of it (no line reads as Chinese in UTF-8), the whole file decodes
  // and encodes back to the same bytes, and its header then names the weapon
  // column, so that a damaged or mixed file is refused rather than read as
  // garbled names.
  if (const auto mixed = mixed_lines(bytes)) {
    out.problem = file + " 混用了两种编码：第 " + std::to_string(mixed->first) + " 行是 UTF-8，第 " +
                  std::to_string(mixed->second) +
                  " 行不是（可能是 GBK），无法确定正确的文字，整个表格未读取。可能是从别的文件复制了几行进来。请把所有行改成同一种编码，" +
                  save_as_utf8_hint();
    return out;
  }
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

// Longer than any of the five names in either script with spaces around it:
// a longer header field is never given to the converter, whose time grows
// with the text (a 50 MB field held the window back for twenty seconds).
constexpr std::size_t kMaxConvertedHeaderBytes = 64;

// A header field's name as a column: trimmed, then, when it names none of
// the five, converted to simplified characters.
std::string column_name(const std::string& field, const TextConverter* converter, bool& converted) {
  std::string name = trim_utf8(field);
  if (!converter || field.size() > kMaxConvertedHeaderBytes) return name;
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
  if (!converter || field.size() > kMaxConvertedHeaderBytes) return false;
  try {
    return converter->convert(field) == kNameColumn;
  } catch (const std::exception&) {
    return false;
  }
}

// A record with fewer fields than the header, as Notepad makes it when the
// empty attributes at the end are left out: what to add, shown on the row.
std::string short_row_text(const CsvRecord& record, const std::vector<std::string>& header, std::size_t needed) {
  const std::size_t missing = needed - record.fields.size();
  std::string row;
  for (std::size_t f = 0; f < record.fields.size(); ++f) {
    if (f) row += ',';
    row += csv_field(record.fields[f]);
  }
  // A long row is shown by its end, where the commas go.
  constexpr std::size_t kShown = 60;
  if (row.size() > kShown && !record.fields.empty()) {
    row = "…," + csv_field(record.fields.back());
    if (row.size() > kShown + 8) row = "…";
  }
  std::string columns;
  for (std::size_t c = 0; c < needed; ++c) {
    if (c) columns += ',';
    columns += header[c];
  }
  return "第 " + std::to_string(record.line) + " 行少了" + (missing > 1 ? " " + std::to_string(missing) + " 个" : std::string()) +
         "逗号：空的词条也要留逗号，例如 " + row + std::string(missing, ',') + "\n（表头有 " + std::to_string(needed) +
         " 列：" + columns + "；这一行只有 " + std::to_string(record.fields.size()) + " 列。）请在这一行末尾补上逗号后重启程序，" +
         "或点击“修改武器数据”检查后保存";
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
      fail(WeaponTableRead::partial, short_row_text(record, header, needed));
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
    load.fingerprint = "unreadable";
    read_error(boxes, load.problem);
    return load;
  }
  load = read_weapon_table(bytes, boxes, converter, label);
  load.fingerprint = bytes_fingerprint(bytes);
  return load;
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

std::string bytes_fingerprint(std::string_view bytes) {
  return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string_view>{}(bytes));
}

std::string weapon_csv_fingerprint(const std::filesystem::path& csv_file) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(csv_file, ec))) return "";
  try {
    return bytes_fingerprint(read_file_bytes(csv_file));
  } catch (const std::exception&) {
    return "unreadable";
  }
}

WeaponWriteOutcome write_weapon_csv(const std::filesystem::path& csv_file, const std::vector<WeaponRow>& rows,
                                    const std::string* expected) {
  WeaponWriteOutcome outcome;
  WeaponTable records = weapon_records_from_rows(rows);
  if (expected && weapon_csv_fingerprint(csv_file) != *expected) {
    outcome.changed_on_disk = true;
    outcome.error = "武器表 " + path_to_utf8(csv_file) +
                    " 在程序读取之后被其他程序（或手动）修改过，没有保存，以免覆盖那些修改。"
                    "请关闭编辑器、重启程序读取新内容后再编辑；或者再次保存并选择覆盖。";
    return outcome;
  }
  const std::string bytes = weapon_csv_bytes(records);
  try {
    write_file_keeping_backups(csv_file, bytes);
  } catch (const std::exception& e) {
    outcome.error = e.what();
    return outcome;
  }
  outcome.ok = true;
  outcome.fingerprint = bytes_fingerprint(bytes);
  outcome.written = std::move(records);
  return outcome;
}

}  // namespace veltrane
