#include <gtest/gtest.h>

#include <fstream>

#include "recognition/normalizer.hpp"
#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

namespace veltrane {
namespace {

using testing::ScratchFolder;

void put(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(CorrectionsFile, ReadsObjectsOfStringsInOrder) {
  const std::pair<std::string, CorrectionMap> cases[] = {
      {"{}", {}},
      {" \t\r\n{ \n}\n", {}},
      {R"({"暴出":"暴击","生名值" : "生命值"})", {{"暴出", "暴击"}, {"生名值", "生命值"}}},
      {R"({"b":"1","a":"2","b":"3"})", {{"b", "3"}, {"a", "2"}}},  // later value, first position
      {R"({"\u66b4\"\\":"\n"})", {{"暴\"\\", "\n"}}},
      {R"({"":"x"})", {{"", "x"}}},
  };
  for (const auto& [bytes, map] : cases) EXPECT_EQ(parse_corrections(bytes), map) << bytes;
}

TEST(CorrectionsFile, RejectsWhatIsNotAnObjectOfStrings) {
  const std::string cases[] = {
      "",
      "\xEF\xBB\xBF{}",
      "{\"a\":\"b\"",
      "{\"a\":\"\xC3(\"}",
      "\xFF\xFE{\x00}\x00",
      "[]",
      "\"text\"",
      "42",
      "null",
      R"({"a":1})",
      R"({"a":null})",
      R"({"a":["b"]})",
      R"({"a":"b"} {})",
      // The JSON lexer takes NUL for the end of the text; what follows is
      // still part of the file.
      std::string("{\"攻力\": \"攻击力\"}\0garbage", 31),
      std::string("{\"攻力\": \"攻击力\"}\0", 24),
      std::string("{\"a\":\"b\0c\"}", 11),
  };
  for (const auto& bytes : cases) {
    try {
      parse_corrections(bytes);
      ADD_FAILURE() << "accepted: " << bytes;
    } catch (const std::runtime_error& e) {
      EXPECT_STRNE(e.what(), "") << bytes;
    }
  }
}

TEST(CorrectionsFile, MissingFileIsEmptyAndUnreadableOneFails) {
  ScratchFolder dir;
  EXPECT_TRUE(load_corrections(dir / "Jiucuo.json").empty());
  std::filesystem::create_directory(dir / "folder.json");
  EXPECT_THROW(load_corrections(dir / "folder.json"), std::runtime_error);
  put(dir / "bom.json", "\xEF\xBB\xBF{}");
  EXPECT_THROW(load_corrections(dir / "bom.json"), std::runtime_error);
}

TEST(CorrectionsFile, WritesTheExactLayout) {
  EXPECT_EQ(corrections_json_bytes({}), "{}");
  EXPECT_EQ(corrections_json_bytes({{"暴出", "暴击"}, {"a\"\\", "\b\f\n\r\t\x01\x1f/"}}),
            "{\r\n    \"暴出\": \"暴击\",\r\n    \"a\\\"\\\\\": \"\\b\\f\\n\\r\\t\\u0001\\u001f/\"\r\n}");
}

TEST(CorrectionsFile, AddingKeepsPositionsCreatesTheFileAndReadsBack) {
  ScratchFolder dir;
  const auto file = dir / "Jiucuo.json";
  CorrectionMap map = load_corrections(file);
  map = with_correction(map, "暴出", "暴击");
  write_corrections(file, map);  // the first addition creates the file
  map = with_correction(map, "生名值", "生命值");
  map = with_correction(map, "暴出", "暴露");  // replaced in place
  write_corrections(file, map);
  const CorrectionMap expected = {{"暴出", "暴露"}, {"生名值", "生命值"}};
  EXPECT_EQ(map, expected);
  EXPECT_EQ(load_corrections(file), expected);
  EXPECT_EQ(read_file_bytes(file), "{\r\n    \"暴出\": \"暴露\",\r\n    \"生名值\": \"生命值\"\r\n}");

  // A name given twice by hand reads as one entry and is written back once.
  put(file, R"({"甲":"1","乙":"2","甲":"3"})");
  write_corrections(file, load_corrections(file));
  EXPECT_EQ(read_file_bytes(file), "{\r\n    \"甲\": \"3\",\r\n    \"乙\": \"2\"\r\n}");
}

TEST(CorrectionsFile, FailedWriteKeepsTheOldFile) {
  ScratchFolder dir;
  const auto file = dir / "Jiucuo.json";
  write_corrections(file, {{"甲", "乙"}});
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  EXPECT_THROW(write_corrections(file, {{"丙", "丁"}}), std::runtime_error);
  EXPECT_EQ(load_corrections(file), (CorrectionMap{{"甲", "乙"}}));
}

}  // namespace
}  // namespace veltrane
