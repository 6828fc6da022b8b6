// Agreement with reference implementations, from fixtures made by
// make_fixtures.py (Python's difflib and csv, the opencc command line).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "recognition/csv.hpp"
#include "recognition/matcher.hpp"
#include "recognition/normalizer.hpp"
#include "util/files.hpp"
#include "util/utf8.hpp"

namespace veltrane {
namespace {

nlohmann::json fixture(const std::string& name) {
  return nlohmann::json::parse(read_file_bytes(std::string(VELTRANE_RECOGNITION_FIXTURES) + "/" + name));
}

TEST(ReferenceOracle, SimilarityRatioAgreesWithDifflib) {
  const auto cases = fixture("ratio_cases.json");
  ASSERT_FALSE(cases.empty());
  std::size_t long_ones = 0;
  for (const auto& c : cases) {
    const std::u32string a = decode_utf8_or_throw(c[0].get<std::string>());
    const std::u32string b = decode_utf8_or_throw(c[1].get<std::string>());
    long_ones += b.size() >= 200;
    EXPECT_EQ(similarity_ratio(a, b), c[2].get<double>()) << c[0] << " / " << c[1];
  }
  EXPECT_GT(long_ones, 0u);
}

TEST(ReferenceOracle, CsvReaderAgreesWithPythonCsv) {
  for (const auto& c : fixture("csv_cases.json")) {
    const auto records = parse_csv(c[0].get<std::string>());
    nlohmann::json got = nlohmann::json::array();
    for (const auto& record : records) {
      nlohmann::json fields = nlohmann::json::array();
      for (const auto& field : record.fields) fields.push_back(field);
      got.push_back(fields);
    }
    EXPECT_EQ(got, c[1]) << c[0];
  }
}

TEST(ReferenceOracle, ConverterAgreesWithOpenccCommandLine) {
  const auto converter = TextConverter::create();
  TextNormalizer normalizer(TextConverter::create());
  for (const auto& c : fixture("opencc_cases.json")) {
    const std::string input = c[0].get<std::string>();
    const std::string expected = c[1].get<std::string>();
    EXPECT_EQ(converter->convert(input), expected) << input;
    std::u32string kept;
    for (char32_t ch : decode_utf8_or_throw(expected)) {
      if ((ch >= 0x4E00 && ch <= 0x9FFF) || ch == 0xFF0C) kept += ch;
    }
    EXPECT_EQ(normalizer.clean_text(input), encode_utf8(kept)) << input;
  }
}

}  // namespace
}  // namespace veltrane
