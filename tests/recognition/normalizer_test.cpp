#include <gtest/gtest.h>

#include "recognition/normalizer.hpp"
#include "tests/support/scratch_folder.hpp"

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
  };
  for (const auto& c : cases) {
    const TextNormalizer normalizer = make_normalizer(c.map);
    EXPECT_EQ(normalizer.clean_text(c.text), c.cleaned) << c.text;
    // A second call (served from the cache) agrees.
    EXPECT_EQ(normalizer.clean_text(c.text), c.cleaned) << c.text;
  }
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

}  // namespace
}  // namespace veltrane
