#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "recognition/normalizer.hpp"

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

TEST(CleanText, WithoutConverterOnlyTheEmptyTextNormalises) {
  TextNormalizer normalizer(nullptr);
  EXPECT_FALSE(normalizer.has_converter());
  EXPECT_EQ(normalizer.clean_text(""), "");
  EXPECT_THROW(normalizer.clean_text("攻击"), std::runtime_error);
}

TEST(CleanText, ConcurrentInstallsNeverMixMappings) {
  // A reader sees either the first or the second mapping whole.
  TextNormalizer normalizer = make_normalizer({{"甲", "一"}, {"乙", "一"}});
  std::atomic<bool> done{false};
  std::thread editor([&] {
    for (int i = 0; i < 300; ++i) {
      normalizer.install(i % 2 ? CorrectionMap{{"甲", "一"}, {"乙", "一"}} : CorrectionMap{{"甲", "二"}, {"乙", "二"}});
    }
    done = true;
  });
  while (!done) {
    const std::string out = normalizer.clean_text("甲乙");
    ASSERT_TRUE(out == "一一" || out == "二二") << out;
  }
  editor.join();
}

}  // namespace
}  // namespace veltrane
