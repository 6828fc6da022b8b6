#include <gtest/gtest.h>

#include <fstream>

#include "recognition/normalizer.hpp"
#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"
#include "util/utf8.hpp"

namespace veltrane {
namespace {

TextNormalizer make_normalizer(CorrectionMap map = {}) {
  return TextNormalizer(TextConverter::create(), std::move(map));
}

TEST(CleanText, ConvertsAndKeepsOnlyIdeographsAndFullWidthCommas) {
  const TextNormalizer normalizer = make_normalizer();
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"攻擊力+15%，暴擊率", "攻击力，暴击率"},
      {"ATK 12.5% 3", ""},
      {"攻击力,暴击率", "攻击力暴击率"},              // the ASCII comma goes
      {"\u3000攻 击\t力\u3000", "攻击力"},            // every kind of space goes
      {"\xF0\xA0\x80\x80" "甲" "\xEF\xA4\x80", "甲"},  // extension B and compatibility ideographs go
      {"\xE4\xB8\x80\xE9\xBF\xBF", "\xE4\xB8\x80\xE9\xBF\xBF"},  // both ends of the block stay
      {"\xE3\x90\x80\xEA\x80\x80", ""},               // just outside it
      {"\xEF\xBB\xBF攻击", "攻击"},
      {"攻\xFF击\xC3", "攻击"},  // invalid bytes are dropped, not passed on
      {std::string("攻\0击", 7), "攻击"},
  };
  for (const auto& [text, cleaned] : cases) EXPECT_EQ(normalizer.clean_text(text), cleaned) << text;
}

TEST(CleanText, AppliesCorrectionsLongestFirstLeftToRight) {
  struct Case {
    CorrectionMap map;
    std::string text, cleaned;
  };
  const Case cases[] = {
      {{{"暴出", "暴击"}, {"暴出率", "暴击率"}}, "暴出率，暴出伤害", "暴击率，暴击伤害"},
      {{{"生名值", "生命值"}, {"命值", "命"}}, "生名值", "生命"},
      {{{"甲乙", "丙"}, {"乙丙", "丁"}}, "甲乙丙", "丙丙"},
      {{{"乙丙", "丁"}, {"甲乙", "丙"}}, "甲乙丙", "甲丁"},
      {{{"击", "击力"}}, "攻击", "攻击力"},
      {{{"甲甲", "乙"}}, "甲甲甲", "乙甲"},                   // no overlap
      {{{"攻击", "ATK+1"}}, "攻击", "ATK+1"},                  // right text kept whole
      {{{"攻击1", "x"}, {"攻 击", "x"}}, "攻击1", "攻击"},      // wrong texts with removed characters never apply
      {{{"攻擊", "x"}}, "攻擊", "攻击"},                       // nor traditional ones
      {{{"", "x"}, {"攻", "功"}}, "攻击", "功击"},              // an empty wrong text is ignored
      {{{"甲", "乙"}, {"乙", "甲"}}, "甲乙", "甲甲"},             // each step works on the previous result
      {{{"甲", "乙乙"}, {"乙", "丙丙"}}, "甲", "丙丙丙丙"},        // a chain, in mapping order
      {{{"乙", "丙丙"}, {"甲", "乙乙"}}, "甲", "乙乙"},            // the same two the other way round
  };
  for (const auto& c : cases) {
    const TextNormalizer normalizer = make_normalizer(c.map);
    EXPECT_EQ(normalizer.clean_text(c.text), c.cleaned) << c.text;
    // A second call agrees.
    EXPECT_EQ(normalizer.clean_text(c.text), c.cleaned) << c.text;
  }
}

// Corrections that feed each other grow a text exponentially; the result may
// hold at most kCorrectedLengthFloor + kCorrectedLengthFactor times the
// corrected text's length, and beyond that the call fails with a reason.
TEST(CleanText, ChainedCorrectionsAreBoundedByTheResultLength) {
  const std::u32string chain = U"甲乙丙丁戊己庚辛壬癸";
  auto links = [&](std::size_t count, std::size_t fold) {
    CorrectionMap map;
    for (std::size_t i = 0; i < count; ++i) {
      map.emplace_back(encode_utf8(chain.substr(i, 1)), encode_utf8(std::u32string(fold, chain[i + 1])));
    }
    return map;
  };
  const std::size_t limit_for_one = corrected_length_limit(1);
  EXPECT_EQ(limit_for_one, kCorrectedLengthFloor + kCorrectedLengthFactor);
  const std::string at_limit = encode_utf8(std::u32string(limit_for_one, U'乙'));
  struct Case {
    const char* what;
    CorrectionMap map;
    std::string text;
    bool fails;
  };
  const Case cases[] = {
      {"three links of ten", links(3, 10), "甲", false},
      {"six links of ten", links(6, 10), "甲", true},
      {"nine links of ten (the file of the report)", links(9, 10), "甲", true},
      {"a right text at the limit", {{"甲", at_limit}}, "甲", false},
      {"a right text one past the limit", {{"甲", at_limit + "乙"}}, "甲", true},
      {"a longer text may grow further", {{"甲", at_limit + "乙"}}, "攻甲", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextNormalizer normalizer = make_normalizer(c.map);
    if (!c.fails) {
      EXPECT_LE(decode_utf8(normalizer.clean_text(c.text))->size(), corrected_length_limit(c.text.size() / 3));
      continue;
    }
    try {
      normalizer.clean_text(c.text);
      ADD_FAILURE() << "no failure";
    } catch (const CorrectionLimitExceeded& e) {
      EXPECT_NE(std::string(e.what()).find("纠错"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::to_string(limit_for_one)), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(make_normalizer(links(3, 10)).clean_text("甲"), encode_utf8(std::u32string(1000, U'丁')));
}

TEST(CleanText, NewCorrectionsTakeEffectAtOnceAndOldSnapshotsStayWhole) {
  TextNormalizer normalizer = make_normalizer({{"暴出", "暴击"}});
  EXPECT_EQ(normalizer.clean_text("暴出率"), "暴击率");
  const CorrectionSnapshot before = normalizer.corrections();
  normalizer.install(with_correction(*before, "暴出", "暴露"));
  EXPECT_EQ(normalizer.clean_text("暴出率"), "暴露率");
  ASSERT_EQ(before->size(), 1u);
  EXPECT_EQ((*before)[0].second, "暴击");
}

TEST(AddCorrection, InstallsAtOnceAndKeepsTheEntryWhenTheWriteFails) {
  testing::ScratchFolder dir;
  const auto file = dir / "Jiucuo.json";
  TextNormalizer normalizer = make_normalizer();
  add_correction(normalizer, file, "暴出", "暴击");  // creates the file
  EXPECT_EQ(normalizer.clean_text("暴出率"), "暴击率");
  EXPECT_EQ(load_corrections(file), (CorrectionMap{{"暴出", "暴击"}}));

  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  EXPECT_THROW(add_correction(normalizer, file, "生名", "生命"), std::runtime_error);
  EXPECT_EQ(normalizer.clean_text("生名值"), "生命值");  // in use until the next reload
  EXPECT_EQ(load_corrections(file), (CorrectionMap{{"暴出", "暴击"}}));
}

TEST(CleanText, WithoutConverterOnlyTheEmptyTextNormalises) {
  TextNormalizer normalizer(nullptr);
  EXPECT_FALSE(normalizer.has_converter());
  EXPECT_EQ(normalizer.clean_text(""), "");
  EXPECT_THROW(normalizer.clean_text("攻击"), std::runtime_error);
}

// The guide lets the user edit Jiucuo.json in Notepad while the program runs:
// an addition from the dialog goes into what the file holds then, so the
// hand edit stays; a file that no longer reads is left alone, with the fix.
TEST(AddCorrection, AHandEditMadeWhileTheProgramRunsSurvivesAnAddition) {
  testing::ScratchFolder dir;
  const auto file = dir / "Jiucuo.json";
  TextNormalizer normalizer = make_normalizer();
  add_correction(normalizer, file, "暴出", "暴击");
  std::ofstream(file, std::ios::binary) << "{\r\n    \"暴出\": \"暴击\",\r\n    \"生名\": \"生命\"\r\n}";  // by hand
  add_correction(normalizer, file, "攻去", "攻击");
  EXPECT_EQ(load_corrections(file), (CorrectionMap{{"暴出", "暴击"}, {"生名", "生命"}, {"攻去", "攻击"}}));
  EXPECT_EQ(normalizer.clean_text("生名攻去"), "生命攻击") << "the hand edit is in use at once";

  const std::string broken = "\xEF\xBB\xBF{\"暴出\": \"暴击\"}";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << broken;
  try {
    add_correction(normalizer, file, "甲", "乙");
    ADD_FAILURE() << "a file that does not read was written over";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("Jiucuo.json"), std::string::npos) << what;
    EXPECT_NE(what.find("不要选“UTF-8 带 BOM”"), std::string::npos) << what;
  }
  EXPECT_EQ(read_file_bytes(file), broken);
  EXPECT_EQ(normalizer.clean_text("甲"), "甲") << "nothing installed";
}

}  // namespace
}  // namespace veltrane
