#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "recognition/csv.hpp"
#include "recognition/matcher.hpp"
#include "recognition/normalizer.hpp"
#include "recognition/weapon_table.hpp"
#include "tests/support/scratch_folder.hpp"
#include "tests/support/recording_boxes.hpp"
#include "util/files.hpp"

namespace veltrane {
namespace {

using testing::RecordingBoxes;
using testing::ScratchFolder;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kHeader = "武器,星级,毕业词条1,毕业词条2,毕业词条3\r\n";

WeaponRecord full(std::string name, std::string stars, std::string a1, std::string a2, std::string a3) {
  return {std::move(name), std::move(stars), std::move(a1), std::move(a2), std::move(a3)};
}

struct ReadCase {
  const char* what;
  std::string bytes;
  WeaponTable table;
  std::string box_title;  // empty: no box
};

TEST(WeaponCsvReader, ReadsByTheColumnRules) {
  WeaponRecord name_only;
  name_only.name = "甲";
  WeaponRecord no_stars;
  no_stars.name = "甲";
  no_stars.attr1 = "攻击力";
  const ReadCase cases[] = {
      {"header only", kBom + kHeader, {}, ""},
      {"with BOM", kBom + kHeader + "甲,6星,攻击力,,\r\n", {full("甲", "6星", "攻击力", "", "")}, ""},
      {"without BOM", kHeader + "甲,6星,攻击力,,\r\n", {full("甲", "6星", "攻击力", "", "")}, ""},
      {"columns in any order, unknown ones ignored, values trimmed",
       "毕业词条3,其他, 星级 ,武器,毕业词条1,毕业词条2\n c ,x,\u3000五星\u3000, 甲 ,a,b\n",
       {full("甲", "五星", "a", "b", "c")},
       ""},
      {"absent column stays absent", "武器,毕业词条1\n甲,攻击力\n", {no_stars}, ""},
      {"blank lines skipped, CR and LF alike", "武器\r\r\n\n甲\r乙\n", {name_only, WeaponRecord{"乙"}}, ""},
      {"extra fields ignored", "武器\n甲,多余,更多\n", {name_only}, ""},
      {"two columns of one name: the later one counts", "武器, 武器\n甲,乙\n", {WeaponRecord{"乙"}}, ""},
      {"empty name read", "武器,星级\n,6星\n", {WeaponRecord{"", "6星"}}, ""},
      {"trailing comma in header: short records allowed", "武器,星级,\n甲,6星\n乙,5星,x\n",
       {WeaponRecord{"甲", "6星"}, WeaponRecord{"乙", "5星"}}, ""},
      {"a line of spaces in a one-column table is a record", "武器\n   \n", {WeaponRecord{""}}, ""},
      {"U+FEFF inside a value is not trimmed", "武器\n\xEF\xBB\xBF甲\n", {WeaponRecord{"\xEF\xBB\xBF甲"}}, ""},
      {"quoted values with line breaks", "武器,毕业词条1\n\"甲,乙\",\"a\r\nb\"\"\"\n",
       {WeaponRecord{"甲,乙", std::nullopt, "a\nb\""}}, ""},
      {"empty file", "", {}, "文件格式错误"},
      {"BOM only", kBom, {}, "文件格式错误"},
      {"blank first line", "\n武器\n甲\n", {}, "文件格式错误"},
      {"name column with a space", "武器 ,星级\n甲,6星\n", {}, "文件格式错误"},
      {"name column with an ideographic space", "\u3000武器\n甲\n", {}, "文件格式错误"},
      {"quoted name column counts", "\"武器\"\n甲\n", {name_only}, ""},
      {"short record keeps the records above", "武器,星级\n甲,6星\n乙\n丙,5星\n", {WeaponRecord{"甲", "6星"}}, "读取失败"},
      {"an empty-named column does not excuse the named ones after it", "武器,,星级\n甲,6星,5星\n乙,x\n",
       {WeaponRecord{"甲", "5星"}}, "读取失败"},
      {"line of spaces is short with two columns", "武器,星级\n甲,6星\n  \n丙,5星\n", {WeaponRecord{"甲", "6星"}}, "读取失败"},
      {"UTF-16 without a byte-order mark is not read", "\xD5\x6B\x1A\x4E", {}, "读取失败"},
      {"invalid byte late in the file", kHeader + "甲,6星,,,\n\xC3(\n", {}, "读取失败"},
  };
  for (const auto& c : cases) {
    RecordingBoxes boxes;
    const WeaponTable table = read_weapon_csv(c.bytes, boxes);
    EXPECT_EQ(table, c.table) << c.what;
    if (c.box_title.empty()) {
      EXPECT_TRUE(boxes.boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
      EXPECT_EQ(boxes.boxes[0].kind, BoxKind::error) << c.what;
      EXPECT_EQ(boxes.boxes[0].title, c.box_title) << c.what;
      if (c.box_title == "文件格式错误") {
        EXPECT_TRUE(boxes.boxes[0].text.starts_with("CSV格式不正确\nweapon_data.csv 的第一行应是表头"))
            << boxes.boxes[0].text;
      }
      if (c.box_title == "读取失败") {
        EXPECT_FALSE(boxes.boxes[0].text.empty());
      }
    }
  }
}

// What users' tools write: GBK from a spreadsheet on Chinese Windows, UTF-16
// with its mark, a header in traditional characters. A legacy decoding is
// taken only when the header then names the weapon column; everything else
// keeps the "读取失败" box, which names the file and the fix.
TEST(WeaponCsvReader, ReadsTheEncodingsUsersToolsWriteAndNotesTheConversion) {
  const auto converter = TextConverter::create();
  const WeaponTable thunder = {WeaponRecord{"雷鸣", std::nullopt, "攻击提升"}};
  // "武器,星级,毕业词条1\r\n雷鸣,6星,攻击提升\r\n" in GBK.
  const std::string gbk =
      "\xCE\xE4\xC6\xF7\x2C\xD0\xC7\xBC\xB6\x2C\xB1\xCF\xD2\xB5\xB4\xCA\xCC\xF5\x31\x0D\x0A"
      "\xC0\xD7\xC3\xF9\x2C\x36\xD0\xC7\x2C\xB9\xA5\xBB\xF7\xCC\xE1\xC9\xFD\x0D\x0A";
  auto utf16 = [](const std::u16string& text, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += big_endian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  WeaponRecord gbk_record;
  gbk_record.name = "雷鸣";
  gbk_record.stars = "6星";
  gbk_record.attr1 = "攻击提升";
  struct Case {
    const char* what;
    std::string bytes;
    WeaponTable table;
    WeaponTableRead read;
    std::string note;  // a part of the note; empty: no note
  };
  const Case cases[] = {
      {"GBK", gbk, {gbk_record}, WeaponTableRead::whole, "w.csv 是 GBK/GB18030 编码，已转换读取"},
      {"UTF-16 LE with its mark", utf16(u"武器,毕业词条1\r\n雷鸣,攻击提升\r\n", false), thunder,
       WeaponTableRead::whole, "w.csv 是 UTF-16 LE 编码"},
      {"UTF-16 BE with its mark", utf16(u"武器,毕业词条1\n雷鸣,攻击提升\n", true), thunder, WeaponTableRead::whole,
       "w.csv 是 UTF-16 BE 编码"},
      {"a traditional header", kBom + "武器,星級,畢業詞條1,畢業詞條2,畢業詞條3\r\n雷鳴,6星,攻擊提升,,\r\n",
       {full("雷鳴", "6星", "攻擊提升", "", "")}, WeaponTableRead::whole, "表头是繁体字，已按简体列名读取"},
      {"a simplified header: nothing to note", kBom + kHeader + "甲,6星,攻击力,,\r\n",
       {full("甲", "6星", "攻击力", "", "")}, WeaponTableRead::whole, ""},
      {"UTF-8 damaged late: not taken for GBK", kHeader + "甲,6星,,,\n\xC3(\n", {}, WeaponTableRead::partial, ""},
      {"GBK without the weapon column", "\xC3\xFB\xB3\xC6\n\xC0\xD7\xC3\xF9\n", {}, WeaponTableRead::partial, ""},
      {"GBK cut inside a character", gbk.substr(0, gbk.size() - 3), {}, WeaponTableRead::partial, ""},
      {"UTF-16 mark with a broken unit", std::string("\xFF\xFE\x66\x6B\x00", 5), {}, WeaponTableRead::partial, ""},
      {"UTF-8 mark with bytes that are not UTF-8", kBom + "\xCE\xE4\xC6\xF7\n", {}, WeaponTableRead::partial, ""},
  };
  for (const auto& c : cases) {
    RecordingBoxes boxes;
    const WeaponTableLoad load = read_weapon_table(c.bytes, boxes, converter.get(), "w.csv");
    EXPECT_EQ(load.table, c.table) << c.what;
    EXPECT_EQ(load.read, c.read) << c.what;
    if (c.note.empty()) {
      EXPECT_EQ(load.note, "") << c.what;
    } else {
      EXPECT_NE(load.note.find(c.note), std::string::npos) << c.what << ": " << load.note;
    }
    if (c.read == WeaponTableRead::whole) {
      EXPECT_TRUE(boxes.boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
      EXPECT_EQ(boxes.boxes[0].title, "读取失败") << c.what;
      EXPECT_NE(boxes.boxes[0].text.find("w.csv"), std::string::npos) << boxes.boxes[0].text;
      EXPECT_NE(boxes.boxes[0].text.find("请用 UTF-8 编码另存"), std::string::npos) << boxes.boxes[0].text;
      EXPECT_EQ(load.problem, boxes.boxes[0].text) << c.what;
    }
  }
  // Without a converter a traditional header names the weapon column alone,
  // as before: the other columns are unknown.
  RecordingBoxes boxes;
  const WeaponTableLoad plain = read_weapon_table(kBom + "武器,星級\r\n雷鳴,6星\r\n", boxes);
  EXPECT_EQ(plain.table, WeaponTable{WeaponRecord{"雷鳴"}});
}

// The tables that users' tools write decide a panel as the same table in
// UTF-8 does: the attributes of a GBK table and of a traditional one (header
// and values) fit the panel that holds them.
TEST(WeaponCsvReader, ConvertedTablesFitThePanelsTheirAttributesDescribe) {
  TextNormalizer normalizer(TextConverter::create());
  // "武器,毕业词条1,毕业词条2\r\n雷鸣,攻击提升,暴击率提升\r\n" in GBK.
  const std::string gbk =
      "\xCE\xE4\xC6\xF7\x2C\xB1\xCF\xD2\xB5\xB4\xCA\xCC\xF5\x31\x2C\xB1\xCF\xD2\xB5\xB4\xCA\xCC\xF5\x32\x0D\x0A"
      "\xC0\xD7\xC3\xF9\x2C\xB9\xA5\xBB\xF7\xCC\xE1\xC9\xFD\x2C\xB1\xA9\xBB\xF7\xC2\xCA\xCC\xE1\xC9\xFD\x0D\x0A";
  const std::string traditional = "武器,畢業詞條1,畢業詞條2\r\n雷鳴,攻擊提升,暴擊率提升\r\n";
  const auto converter = TextConverter::create();
  for (const std::string& bytes : {gbk, traditional}) {
    RecordingBoxes boxes;
    const WeaponTableLoad load = read_weapon_table(bytes, boxes, converter.get());
    ASSERT_EQ(load.table.size(), 1u);
    EXPECT_TRUE(check_all_attributes(load.table[0], "攻击提升+15%，暴击率提升+8%，生命值提升", normalizer));
    EXPECT_FALSE(check_all_attributes(load.table[0], "生命值提升，治疗效率提升", normalizer));
  }
}

// How much of the file reached the table, how many rows the file holds, and
// whether the table can serve a scan.
TEST(WeaponCsvReader, TellsWhatTheFileHoldsAndWhetherTheTableCanServe) {
  ScratchFolder dir;
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nothing: no file
    WeaponTableRead read;
    std::optional<std::size_t> file_rows;
    std::string status;  // empty: the table can serve
  };
  const std::string gbk_header = "\xCE\xE4\xC6\xF7\n";  // "武器" in GBK
  const Case cases[] = {
      {"missing", std::nullopt, WeaponTableRead::missing, 0, "武器表缺失"},
      {"empty file", "", WeaponTableRead::unusable, 0, "武器表读取失败"},
      {"header only", kBom + kHeader, WeaponTableRead::whole, 0, "武器表为空"},
      {"no weapon column", "名称,毕业词条1\n甲,攻击力\n乙,暴击\n", WeaponTableRead::unusable, 2, "武器表读取失败"},
      {"a short record", "武器,毕业词条1\n甲,攻击力\n乙\n丙,暴击\n\n", WeaponTableRead::partial, 3, "武器表读取失败"},
      {"bytes of no known encoding", "\xFF\xFF\xFF", WeaponTableRead::partial, std::nullopt, "武器表读取失败"},
      {"rows without attributes", "武器,星级,毕业词条1\n甲,6星,\n乙,5星, \n", WeaponTableRead::whole, 2,
       "武器表没有毕业词条"},
      {"no attribute columns", "武器\n甲\n", WeaponTableRead::whole, 1, "武器表没有毕业词条"},
      {"one row with an attribute serves", "武器,毕业词条3\n甲,\n乙,暴击\n", WeaponTableRead::whole, 2, ""},
      {"GBK", gbk_header + "\xC0\xD7\xC3\xF9\n", WeaponTableRead::whole, 1, "武器表没有毕业词条"},
  };
  for (const auto& c : cases) {
    const auto file = dir / "weapon_data.csv";
    std::filesystem::remove(file);
    if (c.bytes) std::ofstream(file, std::ios::binary) << *c.bytes;
    RecordingBoxes boxes;
    const WeaponTableLoad load = load_weapon_table(file, boxes);
    EXPECT_EQ(load.read, c.read) << c.what;
    EXPECT_EQ(count_weapon_csv_rows(file), c.file_rows) << c.what;
    const auto problem = weapon_table_problem(load.read, load.table, "weapon_data.csv");
    if (c.status.empty()) {
      EXPECT_FALSE(problem) << c.what << ": " << problem->status;
    } else {
      ASSERT_TRUE(problem) << c.what;
      EXPECT_EQ(problem->status, c.status) << c.what;
      EXPECT_NE(problem->reason.find("weapon_data.csv"), std::string::npos) << problem->reason;
      EXPECT_NE(problem->reason.find("修改武器数据"), std::string::npos) << "the fix: " << problem->reason;
    }
  }
}

// Files within the size limit whose shape would make the reader hold far
// more than the file: a wide line and a great many tiny rows. Reading stops
// at the limit with a box that names the line, and keeps what came before.
TEST(WeaponCsvReader, LimitsWhatAFileCanMakeItHold) {
  auto repeat = [](const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  const std::string widest_tail(kMaxCsvFields - 1, ',');  // after one field: the widest record kept
  const std::string rows = repeat("甲\n", kMaxWeaponRows);
  const std::string all_rows = std::to_string(kMaxWeaponRows);
  const std::string all_fields = std::to_string(kMaxCsvFields);
  struct LimitCase {
    const char* what;
    std::string bytes;
    std::size_t kept;
    std::string last_name;  // of the last record kept
    std::string box_text;   // of the "读取失败" box; empty: no box
  };
  const LimitCase cases[] = {
      {"header as wide as allowed", "武器" + widest_tail + "\n甲\n", 1, "甲", ""},
      {"header one field wider", "武器" + widest_tail + ",\n甲\n", 0, "",
       "第 1 行有 " + std::to_string(kMaxCsvFields + 1) + " 个字段，超过上限 " + all_fields + " 个"},
      {"record as wide as allowed", "武器\n甲" + widest_tail + "\n", 1, "甲", ""},
      {"record one field wider stops the reading", "武器\n甲\n乙" + widest_tail + ",\n丙\n", 1, "甲",
       "第 3 行有 " + std::to_string(kMaxCsvFields + 1) + " 个字段，超过上限 " + all_fields + " 个"},
      {"a million commas on one line", "武器\n甲\n\"乙\n\"" + std::string(1u << 20, ',') + "\n", 1, "甲",
       "第 3 行有 " + std::to_string((1u << 20) + 1) + " 个字段，超过上限 " + all_fields + " 个"},
      {"as many weapons as allowed, blank lines aside", "武器\n\n" + rows + "\n", kMaxWeaponRows, "甲", ""},
      {"one weapon more", "武器\n" + rows + "乙\n丙\n", kMaxWeaponRows, "甲",
       "武器表最多 " + all_rows + " 行，第 " + std::to_string(kMaxWeaponRows + 2) + " 行及之后的内容未读取"},
  };
  for (const auto& c : cases) {
    RecordingBoxes boxes;
    const WeaponTable table = read_weapon_csv(c.bytes, boxes);
    EXPECT_EQ(table.size(), c.kept) << c.what;
    if (!table.empty()) {
      EXPECT_EQ(table.back().name, c.last_name) << c.what;
    }
    if (c.box_text.empty()) {
      EXPECT_TRUE(boxes.boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
      EXPECT_EQ(boxes.boxes[0].kind, BoxKind::error) << c.what;
      EXPECT_EQ(boxes.boxes[0].title, "读取失败") << c.what;
      EXPECT_EQ(boxes.boxes[0].text, c.box_text) << c.what;
    }
  }
}

TEST(WeaponCsvReader, FileProblemsAreReportedOnce) {
  ScratchFolder dir;
  {
    RecordingBoxes boxes;
    EXPECT_TRUE(load_weapon_csv(dir / "weapon_data.csv", boxes).empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, BoxKind::warning);
    EXPECT_EQ(boxes.boxes[0].title, "缺少必要文件");
    EXPECT_EQ(boxes.boxes[0].text, "未检测到武器文件：" + (dir / "weapon_data.csv").string() + "\n请确保文件在程序根目录下！");
  }
  // What stands in the table's place and cannot be read says why, at once.
  std::filesystem::create_directory(dir / "folder.csv");
  std::ofstream(dir / "huge.csv") << "武器\n";
  std::filesystem::resize_file(dir / "huge.csv", kMaxReadBytes + 1);
  std::vector<std::pair<const char*, const char*>> cases = {{"folder.csv", "文件夹"}, {"huge.csv", "文件太大"}};
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "fifo.csv").c_str(), 0644), 0);  // reading it would wait for a writer forever
  std::filesystem::create_symlink("/dev/zero", dir / "zero.csv");
  cases.insert(cases.end(), {{"fifo.csv", "不是普通文件"}, {"zero.csv", "不是普通文件"}});
#endif
  for (const auto& [name, reason] : cases) {
    RecordingBoxes boxes;
    EXPECT_TRUE(load_weapon_csv(dir / name, boxes).empty()) << name;
    ASSERT_EQ(boxes.boxes.size(), 1u) << name;
    EXPECT_EQ(boxes.boxes[0].title, "读取失败") << name;
    EXPECT_NE(boxes.boxes[0].text.find(reason), std::string::npos) << boxes.boxes[0].text;
  }
}

TEST(WeaponCsvWriter, NormalisesRowsAndWritesTheExactBytes) {
  const std::vector<WeaponRow> rows = {
      {" 甲 ", "6", "攻击力 ", "\u3000暴击率", ""},
      {"乙", "", "", "", ""},
      {"丙", "星5", "a", "b", "c"},
      {"丁", "五星级", "", "", ""},
      {"戊", " 5 ", "", "", ""},
      {"  \u3000", "6", "攻击力", "暴击率", "生命值"},  // no name: dropped
      {"己", "4", "a,b", "say \"x\"", "two\r\nlines"},
  };
  const WeaponTable expected = {
      full("甲", "6星", "攻击力", "暴击率", ""),
      full("乙", "星", "", "", ""),
      full("丙", "星5", "a", "b", "c"),
      full("丁", "五星级", "", "", ""),
      full("戊", "5星", "", "", ""),
      full("己", "4星", "a,b", "say \"x\"", "two\r\nlines"),
  };
  ScratchFolder dir;
  const auto file = dir / "weapon_data.csv";
  const WeaponWriteOutcome outcome = write_weapon_csv(file, rows);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(outcome.written, expected);
  EXPECT_EQ(read_file_bytes(file), kBom + kHeader +
                                       "甲,6星,攻击力,暴击率,\r\n"
                                       "乙,星,,,\r\n"
                                       "丙,星5,a,b,c\r\n"
                                       "丁,五星级,,,\r\n"
                                       "戊,5星,,,\r\n"
                                       "己,4星,\"a,b\",\"say \"\"x\"\"\",\"two\r\nlines\"\r\n");

  // Read back: the same records, a line break inside a value as LF.
  RecordingBoxes boxes;
  WeaponTable back = load_weapon_csv(file, boxes);
  WeaponTable expected_back = expected;
  expected_back.back().attr3 = "two\nlines";
  EXPECT_EQ(back, expected_back);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(WeaponCsvWriter, NoRowsLeavesBomAndHeader) {
  ScratchFolder dir;
  const auto outcome = write_weapon_csv(dir / "w.csv", {{"", "6", "攻击力", "", ""}});
  ASSERT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.written.empty());
  EXPECT_EQ(read_file_bytes(dir / "w.csv"), kBom + kHeader);
}

TEST(WeaponCsvWriter, RoundTripOfAWrittenTable) {
  // Awkward values: separators, quotes, leading quote, inner spaces.
  std::vector<WeaponRow> rows;
  const char* values[] = {"\"开头引号", "中间\"引号", "逗号,在内", "内部 空格", "换行\n在内", "尾部\"", "普通"};
  for (const char* v : values) rows.push_back({v, v, v, "", v});
  ScratchFolder dir;
  const auto outcome = write_weapon_csv(dir / "w.csv", rows);
  ASSERT_TRUE(outcome.ok);
  RecordingBoxes boxes;
  EXPECT_EQ(load_weapon_csv(dir / "w.csv", boxes), outcome.written);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(WeaponCsvWriter, FailureKeepsTheOldFile) {
  ScratchFolder dir;
  const auto file = dir / "weapon_data.csv";
  ASSERT_TRUE(write_weapon_csv(file, {{"旧", "6", "", "", ""}}).ok);
  const std::string before = read_file_bytes(file);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  const auto outcome = write_weapon_csv(file, {{"新", "6", "", "", ""}});
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.error.empty());
  EXPECT_TRUE(outcome.written.empty());
  EXPECT_EQ(read_file_bytes(file), before);

  const auto into_folder = write_weapon_csv(dir.path(), {{"新", "6", "", "", ""}});
  EXPECT_FALSE(into_folder.ok);
}

// A GBK header over rows pasted in UTF-8 decodes as GB18030 byte for byte
// when each field holds an even number of characters (雷鸣 read as 闀垮墤):
// such a file is refused with the reason rather than read as garbled names.
TEST(WeaponCsvReader, AFileMixingEncodingsIsRefusedWithTheReason) {
  const std::string gbk_header = "\xCE\xE4\xC6\xF7\x2C\xB1\xCF\xD2\xB5\xB4\xCA\xCC\xF5\x31\r\n";  // 武器,毕业词条1
  const std::string gbk_row = "\xC0\xD7\xC3\xF9\x2C\xB9\xA5\xBB\xF7\xCC\xE1\xC9\xFD\r\n";         // 雷鸣,攻击提升
  struct Case {
    const char* what;
    std::string bytes;
    std::string says;  // empty: read whole
  };
  const Case cases[] = {
      {"GBK header, UTF-8 rows", gbk_header + "雷鸣,攻击提升\r\n长夜,暴击\r\n", "第 2 行是 UTF-8，第 1 行不是"},
      {"UTF-8 header, a GBK row", "武器,毕业词条1\r\n" + gbk_row, "第 1 行是 UTF-8，第 2 行不是"},
      {"GBK throughout", gbk_header + gbk_row, ""},
      {"GBK with ASCII-only rows", gbk_header + "AK,12\r\n" + gbk_row, ""},
  };
  for (const Case& c : cases) {
    RecordingBoxes boxes;
    const WeaponTableLoad load = read_weapon_table(c.bytes, boxes, nullptr, "w.csv");
    if (c.says.empty()) {
      EXPECT_EQ(load.read, WeaponTableRead::whole) << c.what << ": " << load.problem;
      ASSERT_FALSE(load.table.empty()) << c.what;
      EXPECT_EQ(load.table.back().name, "雷鸣") << c.what;
      continue;
    }
    EXPECT_TRUE(load.table.empty()) << c.what;
    EXPECT_EQ(load.read, WeaponTableRead::partial) << c.what;
    ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
    EXPECT_NE(boxes.boxes[0].text.find("混用了两种编码"), std::string::npos) << boxes.boxes[0].text;
    EXPECT_NE(boxes.boxes[0].text.find(c.says), std::string::npos) << boxes.boxes[0].text;
  }
}

// A row left short of its trailing commas, as "可以只填一两个" invites: the box
// shows the row with the commas it lacks.
TEST(WeaponCsvReader, AShortRowSaysWhichCommasToAdd) {
  struct Case {
    std::string bytes;
    std::string says;
  };
  const Case cases[] = {
      {kHeader + "长夜,6星,攻击提升,,\r\n雷鸣,6星,源石技艺强度提升,暴击率提升\r\n",
       "第 3 行少了逗号：空的词条也要留逗号，例如 雷鸣,6星,源石技艺强度提升,暴击率提升,\n"},
      {kHeader + "雷鸣,6星,攻击提升\r\n", "第 2 行少了 2 个逗号：空的词条也要留逗号，例如 雷鸣,6星,攻击提升,,\n"},
      {kHeader + "雷鸣,6星,\"一段很长很长很长很长很长很长很长很长很长很长的词条\",暴击率提升\r\n",
       "例如 …,暴击率提升,\n"},
  };
  for (const Case& c : cases) {
    RecordingBoxes boxes;
    read_weapon_table(c.bytes, boxes, nullptr, "w.csv");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "读取失败");
    EXPECT_NE(boxes.boxes[0].text.find(c.says), std::string::npos) << boxes.boxes[0].text;
    EXPECT_NE(boxes.boxes[0].text.find("武器,星级,毕业词条1,毕业词条2,毕业词条3"), std::string::npos)
        << boxes.boxes[0].text;
  }
}

// The converter's time grows with its text: a header field far longer than
// any column name never reaches it (a 50 MB field kept the window from
// showing for twenty seconds), while a traditional name still does.
TEST(WeaponCsvReader, ALongHeaderFieldNeverReachesTheConverter) {
  class Watching final : public TextConverter {
   public:
    std::string convert(std::string_view text) const override {
      longest = std::max(longest, text.size());
      ++calls;
      return text == "星級" ? "星级" : std::string(text);
    }
    mutable std::size_t longest = 0, calls = 0;
  };
  Watching converter;
  RecordingBoxes boxes;
  const std::string huge(50u << 20, 'x');
  const WeaponTableLoad load =
      read_weapon_table("武器,星級," + huge + "\r\n长夜,6星,a\r\n", boxes, &converter, "w.csv");
  EXPECT_TRUE(boxes.boxes.empty());
  ASSERT_EQ(load.table.size(), 1u);
  EXPECT_EQ(load.table[0].stars, "6星");
  EXPECT_GT(converter.calls, 0u);
  EXPECT_LE(converter.longest, 64u);
}

// A file changed on disk since it was read is not overwritten by a save that
// names what it read; without that name (the user said yes) it is.
TEST(WeaponCsvWriter, AFileChangedSinceItWasReadIsNotOverwritten) {
  ScratchFolder dir;
  const auto file = dir / "weapon_data.csv";
  std::ofstream(file, std::ios::binary) << kBom << kHeader << "甲,6星,,,\r\n";
  RecordingBoxes boxes;
  const WeaponTableLoad load = load_weapon_table(file, boxes);
  std::ofstream(file, std::ios::binary) << kBom << kHeader << "甲,6星,,,\r\n乙,5星,手写,,\r\n";  // by hand
  const auto refused = write_weapon_csv(file, {{"丙", "6", "", "", ""}}, &load.fingerprint);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.changed_on_disk);
  EXPECT_NE(refused.error.find("修改过"), std::string::npos) << refused.error;
  EXPECT_NE(read_file_bytes(file).find("手写"), std::string::npos);

  const std::string now = weapon_csv_fingerprint(file);
  const auto saved = write_weapon_csv(file, {{"丙", "6", "", "", ""}}, &now);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.fingerprint, weapon_csv_fingerprint(file));
  EXPECT_EQ(backups_of(file).size(), 1u);
  EXPECT_NE(read_file_bytes(backups_of(file)[0]).find("手写"), std::string::npos) << "the hand edit is kept";
}

}  // namespace
}  // namespace veltrane
