#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "recognition/csv.hpp"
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
      {"UTF-16 is not UTF-8", std::string("\xFF\xFE\x66\x6B\x68\x56", 6), {}, "读取失败"},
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
        EXPECT_EQ(boxes.boxes[0].text, "CSV格式不正确");
      }
      if (c.box_title == "读取失败") {
        EXPECT_FALSE(boxes.boxes[0].text.empty());
      }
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

}  // namespace
}  // namespace veltrane
