#include <gtest/gtest.h>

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
