// The record file of a scan: its name, its bytes, rows on disk as soon as
// they are added, and one report of a write failure.
#include "scan/scan_record.hpp"

#include <ctime>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using Time = std::chrono::system_clock::time_point;

// 2026-12-16 14:05:33 in local time, plus `seconds`.
Time at(int seconds = 0) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 11;
  tm.tm_mday = 16;
  tm.tm_hour = 14;
  tm.tm_min = 5;
  tm.tm_sec = 33 + seconds;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}


TEST(ScanRecord, RowsAreOnDiskAsSoonAsTheyAreAdded) {
  ScratchFolder dir;
  std::vector<std::string> failures;
  ScanRecord record(dir / "scans", at(), [&](const std::string& why) { failures.push_back(why); });
  EXPECT_FALSE(record.file().has_value()) << "nothing is written before the first row";
  EXPECT_FALSE(fs::exists(dir / "scans"));

  record.add(at(1), {0, 0, "攻击力提升+15%，暴击率提升", "攻击力提升15%，暴击率提升", "破晓", record_text::kLocked, 230});
  ASSERT_TRUE(record.file().has_value());
  EXPECT_EQ(*record.file(), dir / "scans" / path_from_utf8("扫描_2026-12-16_14-05-33.csv"));
  const std::string header = "\xEF\xBB\xBF时间,行,列,识别文本,规范化文本,符合的武器,结果,等待毫秒,锁定状态\r\n";
  const std::string first =
      "2026-12-16 14:05:34,1,1,攻击力提升+15%，暴击率提升,攻击力提升15%，暴击率提升,破晓,已锁定,230,未知\r\n";
  // Read while the record is still open: the row has gone through to the file.
  EXPECT_EQ(read_file_bytes(*record.file()), header + first);

  // Fields with the separators are quoted as weapon_data.csv quotes them.
  record.add(at(2), {5, 8, "a,b", "say \"hi\"", "", record_text::kNoText});
  EXPECT_EQ(read_file_bytes(*record.file()),
            header + first + "2026-12-16 14:05:35,6,9,\"a,b\",\"say \"\"hi\"\"\",,未读到词条,,未知\r\n");
  EXPECT_TRUE(failures.empty());
}

// A cell that a spreadsheet would run as a formula gets an apostrophe in
// front; every other cell, a "+" inside it included, is written as it is.
TEST(ScanRecord, CellsThatASpreadsheetWouldRunAreWrittenAsText) {
  struct Case {
    std::string text, cell;
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://x\",\"破晓\")", "'=HYPERLINK(\"http://x\",\"破晓\")"},
      {"+15%", "'+15%"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "'\tcmd"},
      {"\r=1", "'\r=1"},
      {"攻击力+15%", "攻击力+15%"},
      {" =1", " =1"},
      {"＝全角", "＝全角"},
      {"", ""},
      {"'already", "'already"},
  };
  for (const auto& c : cases) EXPECT_EQ(record_cell(c.text), c.cell) << c.text;

  // In the file, after the quoting: the apostrophe inside the quotes.
  ScratchFolder dir;
  ScanRecord record(dir.path(), at(), nullptr);
  record.add(at(), {0, 0, "+15%，暴击", "15暴击", "=1+1", record_text::kNoFit});
  EXPECT_NE(read_file_bytes(*record.file()).find(",'+15%，暴击,15暴击,'=1+1,不符合,,未知\r\n"), std::string::npos);
}

// A spreadsheet keeps 32,767 characters of a cell, counted in UTF-16 units:
// longer cells are cut at a whole character, the apostrophe counted.
TEST(ScanRecord, CellsAreCutAtTheSpreadsheetsLimit) {
  const std::size_t limit = kMaxRecordCellChars;
  EXPECT_EQ(limit, 32767u);
  struct Case {
    const char* what;
    std::string text;
    std::string cell;
  };
  auto times = [](const std::string& piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const Case cases[] = {
      {"ASCII at the limit", std::string(limit, 'a'), std::string(limit, 'a')},
      {"ASCII over it", std::string(limit + 5, 'a'), std::string(limit, 'a')},
      {"CJK: one unit, three bytes each", times("攻", 40023), times("攻", limit)},
      {"beyond U+FFFF: two units each, never split", "a" + times("😀", limit), "a" + times("😀", limit / 2)},
      {"with the apostrophe", "+" + std::string(limit, '1'), "'+" + std::string(limit - 2, '1')},
  };
  for (const auto& c : cases) EXPECT_EQ(record_cell(c.text), c.cell) << c.what;
}

TEST(ScanRecord, TwoScansInOneSecondGetTwoFiles) {
  ScratchFolder dir;
  ScanRecord first(dir.path(), at(), nullptr);
  ScanRecord second(dir.path(), at(), nullptr);
  first.add(at(), {});
  second.add(at(), {});
  ASSERT_TRUE(first.file() && second.file());
  EXPECT_EQ(second.file()->filename(), path_from_utf8("扫描_2026-12-16_14-05-33_2.csv"));
  EXPECT_NE(read_file_bytes(*first.file()), "");
}

// A record's name already taken (by a file, or by a symbolic link that
// points elsewhere) is left alone: the record goes to a fresh file, nothing
// is appended to the old one, and the link's target is neither written nor
// made.
TEST(ScanRecord, ANameAlreadyTakenIsNeitherAppendedToNorFollowed) {
  ScratchFolder dir;
  fs::create_directories(dir / "scans");
  fs::create_directories(dir / "elsewhere");
  const fs::path taken = dir / "scans" / path_from_utf8("扫描_2026-12-16_14-05-33.csv");
  const fs::path victim = dir / "elsewhere" / "victim.txt";
  struct Case {
    const char* what;
    std::function<void()> take;
    fs::path kept;    // still holds "keep", when not empty
    fs::path absent;  // still not there, when not empty
  };
  const Case cases[] = {
      {"an existing record", [&] { write_file_atomically(taken, "keep"); }, taken, {}},
#ifndef _WIN32
      {"a link to a file",
       [&] {
         write_file_atomically(victim, "keep");
         fs::create_symlink(victim, taken);
       },
       victim, {}},
      {"a link to nothing", [&] { fs::create_symlink(dir / "elsewhere" / "planted.csv", taken); }, {},
       dir / "elsewhere" / "planted.csv"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(taken);
    fs::remove(dir / "scans" / path_from_utf8("扫描_2026-12-16_14-05-33_2.csv"));
    c.take();
    std::vector<std::string> failures;
    ScanRecord record(dir / "scans", at(), [&](const std::string& why) { failures.push_back(why); });
    record.add(at(), {});
    EXPECT_TRUE(failures.empty());
    ASSERT_TRUE(record.file().has_value());
    EXPECT_EQ(record.file()->filename(), path_from_utf8("扫描_2026-12-16_14-05-33_2.csv"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*record.file())));
    EXPECT_TRUE(read_file_bytes(*record.file()).starts_with("\xEF\xBB\xBF"));
    if (!c.kept.empty()) {
      EXPECT_EQ(read_file_bytes(c.kept), "keep");
    }
    if (!c.absent.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.absent))) << "the link was followed";
    }
  }
}

// A folder that cannot be made (a file stands in its place): reported once,
// later rows dropped, nothing thrown.
TEST(ScanRecord, AWriteFailureIsReportedOnce) {
  ScratchFolder dir;
  write_file_atomically(dir / "scans", "not a folder");
  std::vector<std::string> failures;
  ScanRecord record(dir / "scans", at(), [&](const std::string& why) { failures.push_back(why); });
  record.add(at(), {});
  record.add(at(), {});
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("scans"), std::string::npos) << failures[0];
  EXPECT_FALSE(record.file().has_value());
}

}  // namespace
}  // namespace veltrane
