#include <gtest/gtest.h>

#include <algorithm>

#include "recognition/csv.hpp"

namespace veltrane {
namespace {

// The field-level rules are checked against Python's csv module in
// oracle_test.cpp; here what only this reader reports.
TEST(CsvReader, RecordsKnowTheLineTheyStartOn) {
  const auto records = parse_csv("h1,h2\r\n\"two\nlines\",x\r\rlast");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].line, 1u);
  EXPECT_EQ(records[1].line, 2u);
  EXPECT_EQ(records[1].fields[0], "two\nlines");
  EXPECT_EQ(records[2].line, 4u);
  EXPECT_TRUE(records[2].fields.empty());
  EXPECT_EQ(records[3].line, 5u);
}

// A record wider than kMaxCsvFields keeps its first fields only, yet counts
// them all and still finds where the next record starts.
TEST(CsvReader, KeepsTheFirstFieldsOfAWideRecordAndCountsThemAll) {
  struct WideCase {
    std::string line;
    std::size_t count;
    std::string last_kept;
  };
  const std::string commas(kMaxCsvFields - 1, ',');
  const WideCase cases[] = {
      {commas + "end", kMaxCsvFields, "end"},
      {commas + "kept,dropped", kMaxCsvFields + 1, "kept"},
      {commas + ",\"x\ny\",z", kMaxCsvFields + 2, ""},  // a line break in a dropped field
      {std::string(3 * kMaxCsvFields, ','), 3 * kMaxCsvFields + 1, ""},
  };
  for (const auto& c : cases) {
    const auto records = parse_csv(c.line + "\r\nnext");
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records[0].fields.size(), std::min(c.count, kMaxCsvFields));
    EXPECT_EQ(records[0].field_count, c.count);
    EXPECT_EQ(records[0].fields.back(), c.last_kept);
    const std::size_t breaks = static_cast<std::size_t>(std::count(c.line.begin(), c.line.end(), '\n'));
    EXPECT_EQ(records[1].line, 2 + breaks);
    EXPECT_EQ(records[1].fields, std::vector<std::string>{"next"});
    EXPECT_EQ(records[1].field_count, 1u);
  }
}

TEST(CsvWriter, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain 文本", "plain 文本"},
      {" spaced ", " spaced "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\rhere", "\"cr\rhere\""},
  };
  for (const auto& [value, written] : cases) EXPECT_EQ(csv_field(value), written) << value;
}

}  // namespace
}  // namespace veltrane
