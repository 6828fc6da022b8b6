#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "recognition/matcher.hpp"
#include "util/utf8.hpp"

namespace veltrane {
namespace {

TextNormalizer make_normalizer(CorrectionMap map = {}) {
  return TextNormalizer(TextConverter::create(), std::move(map));
}

WeaponRecord wanting(std::optional<std::string> a1, std::optional<std::string> a2 = "",
                     std::optional<std::string> a3 = "") {
  return {"武器", "6星", std::move(a1), std::move(a2), std::move(a3)};
}

TEST(SimilarityRatio, TieRuleMakesTheOrderMatter) {
  EXPECT_DOUBLE_EQ(similarity_ratio(U"乙丙甲乙", U"丙乙"), 2.0 / 6);
  EXPECT_DOUBLE_EQ(similarity_ratio(U"丙乙", U"乙丙甲乙"), 4.0 / 6);
  EXPECT_EQ(similarity_ratio(U"", U""), 1.0);
  EXPECT_EQ(similarity_ratio(U"甲", U""), 0.0);
  EXPECT_EQ(similarity_ratio(U"", U"甲"), 0.0);
  EXPECT_EQ(similarity_ratio(U"攻击力", U"攻击力"), 1.0);
  EXPECT_EQ(similarity_ratio(std::string_view("暴击率"), std::string_view("暴出率")), 4.0 / 6);
}

TEST(SimilarityRatio, RatiosOnAThresholdCompareEqual) {
  // 5 different characters, last two misread: M = 3 of T = 10.
  EXPECT_EQ(similarity_ratio(U"甲乙丙丁戊", U"甲乙丙子丑"), kPartialRatio);
  // 20 different characters, three misread (spread apart): M = 17 of T = 40.
  const std::u32string a = U"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸";
  std::u32string b = a;
  b[2] = U'子';
  b[9] = U'丑';
  b[15] = U'寅';
  EXPECT_EQ(similarity_ratio(a, b), kHitRatio);
  b[18] = U'卯';
  EXPECT_EQ(similarity_ratio(a, b), 0.8);
}

// A wanted attribute of n different characters against a piece one character
// off, at every position: which verdict each n gives.
TEST(SimilarityRatio, OneCharacterOffGivesTheExpectedVerdicts) {
  const std::u32string alphabet = U"一二三四五六七八九十甲乙丙丁戊己庚辛壬癸";
  auto verdict = [](double r) { return r >= kHitRatio ? 2 : r >= kPartialRatio ? 1 : 0; };
  for (std::size_t n = 1; n <= 12; ++n) {
    const std::u32string a = alphabet.substr(0, n);
    for (std::size_t at = 0; at <= n; ++at) {
      if (at < n) {
        std::u32string misread = a;
        misread[at] = U'子';
        EXPECT_EQ(verdict(similarity_ratio(a, misread)), n <= 2 ? 0 : n <= 6 ? 1 : 2) << "misread n=" << n;
        std::u32string missing = a;
        missing.erase(at, 1);
        EXPECT_EQ(verdict(similarity_ratio(a, missing)), n == 1 ? 0 : n <= 3 ? 1 : 2) << "missing n=" << n;
      }
      std::u32string extra = a;
      extra.insert(at, 1, U'子');
      EXPECT_EQ(verdict(similarity_ratio(a, extra)), n <= 2 ? 1 : 2) << "extra n=" << n;
    }
  }
}

struct MatchCase {
  const char* what;
  WeaponRecord weapon;
  std::string text;
  bool fits;
};

TEST(CheckAllAttributes, WorkedExamples) {
  const MatchCase cases[] = {
      {"hit and partial", wanting("攻击力提升", "暴击率提升"), "攻击力提升，暴出率提升，生命值", true},
      {"second not found", wanting("攻击力提升", "暴击率提升"), "攻击力提升，生命值", false},
      {"two hits and a partial", wanting("攻击力", "暴击率", "生命值"), "攻击力提升，暴击率提升，生命", true},
      {"one hit and two partials", wanting("攻击力", "暴击率", "生命值"), "攻击，暴击率，生命", false},
      {"claimed by a partial", wanting("暴击", "暴击率"), "暴击率，生命值", false},
      {"one partial is enough", wanting("暴击率"), "暴击，击率", true},
      {"misread partial", wanting("暴击率"), "暴出率", true},
      {"too far", wanting("暴击率"), "暴出", false},
      {"same attribute needs two pieces", wanting("攻击力", "攻击力"), "攻击力提升", false},
      {"same attribute, two pieces", wanting("攻击力", "攻击力"), "攻击力提升，攻击提升", true},
      {"Latin both sides normalise to empty", wanting("ATK"), "攻击力，HP", true},
      {"Latin attribute against ideographs", wanting("ATK"), "攻击力", false},
      {"no wanted attribute", wanting("", "", ""), "攻击力，暴击率", false},
      {"absent attributes", wanting(std::nullopt, std::nullopt, std::nullopt), "攻击力", false},
      {"no piece", wanting("攻击力"), "，\u3000， ，", false},
      {"empty text", wanting("攻击力"), "", false},
      {"numbers and signs do not count", wanting("攻击力"), "攻击力+15%", true},
      {"traditional on both sides", wanting("攻擊力", "暴擊率"), "攻击力，暴擊率提升", true},
      {"ASCII comma does not split", wanting("攻击力", "暴击率"), "攻击力,暴击率", false},
      {"ASCII comma piece as one text", wanting("攻击力暴击率"), "攻击力,暴击率", true},
      {"raise alone against digits", wanting("提升"), "12%", true},
      {"raise alone against raise", wanting("提升"), "提升", true},
      {"raise alone against text", wanting("提升"), "攻击力", false},
      {"raise removed in one pass", wanting("提升"), "提提升升", false},  // what is left is 提升
      {"third attribute only", wanting("", "", "生命值"), "生命值", true},
  };
  const TextNormalizer normalizer = make_normalizer();
  for (const auto& c : cases) EXPECT_EQ(check_all_attributes(c.weapon, c.text, normalizer), c.fits) << c.what;
}

TEST(CheckAllAttributes, ExplainsClaimsAndTies) {
  const TextNormalizer normalizer = make_normalizer();
  {
    // Equal ratios: the lower index is claimed; a leading separator does not
    // take an index.
    const auto e = explain_attributes(wanting("暴击率"), "，暴击，击率", normalizer);
    ASSERT_EQ(e.attributes.size(), 1u);
    EXPECT_EQ(e.attributes[0].piece, 0u);
    EXPECT_DOUBLE_EQ(e.attributes[0].ratio, 0.8);
    EXPECT_EQ(e.attributes[0].verdict, AttributeVerdict::partial);
    EXPECT_EQ(e.pieces, (std::vector<std::string>{"暴击", "击率"}));
  }
  {
    // A partial claims piece 0, which would be a hit for the second attribute.
    const auto e = explain_attributes(wanting("暴击", "暴击伤害"), "暴击伤害，生命值", normalizer);
    EXPECT_EQ(e.attributes[0].verdict, AttributeVerdict::partial);
    EXPECT_EQ(e.attributes[0].piece, 0u);
    EXPECT_EQ(e.attributes[1].verdict, AttributeVerdict::not_found);
    EXPECT_FALSE(e.attributes[1].piece.has_value());
    EXPECT_FALSE(e.fits);
  }
  {
    // A piece of digits only still takes an index (it is not blank).
    const auto e = explain_attributes(wanting("暴击率"), "15%，暴击率", normalizer);
    EXPECT_EQ(e.attributes[0].piece, 1u);
    EXPECT_EQ(e.attributes[0].verdict, AttributeVerdict::hit);
  }
}

TEST(CheckAllAttributes, CorrectionsApplyToAttributesAndPieces) {
  const TextNormalizer normalizer = make_normalizer({{"暴出", "暴击"}, {"攻力", "攻击力"}});
  EXPECT_TRUE(check_all_attributes(wanting("攻力", "暴击伤害"), "攻击力，暴出伤害", normalizer));
  EXPECT_FALSE(check_all_attributes(wanting("攻击力", "暴击伤害"), "攻，暴出", normalizer));
}

TEST(CheckAllAttributes, MissingConverterReachesTheCaller) {
  TextNormalizer normalizer(nullptr);
  EXPECT_THROW(check_all_attributes(wanting("攻击力"), "攻击力", normalizer), std::runtime_error);
  EXPECT_FALSE(check_all_attributes(wanting(""), "", normalizer));
}

// The scan's path (a table prepared once, the panel's lines normalised once)
// against check_all_attributes on the lines joined by "，", weapon by weapon.
std::vector<WeaponRecord> one_by_one(const WeaponTable& table, const std::vector<std::string>& lines,
                                     const TextNormalizer& normalizer) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "，" : "") + lines[i];
  std::vector<WeaponRecord> out;
  for (const auto& weapon : table)
    if (check_all_attributes(weapon, joined, normalizer)) out.push_back(weapon);
  return out;
}

std::vector<WeaponRecord> through_matcher(WeaponMatcher& matcher, const WeaponTableSnapshot& table,
                                          const std::vector<std::string>& lines) {
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return matcher.matches(table, views);
}

TEST(WeaponMatcher, AgreesWithCheckAllAttributesWeaponByWeapon) {
  // Attributes repeat across weapons, as in a real table, in every spelling
  // the normaliser makes alike; lines hold separators, blanks and misreads.
  const std::vector<std::optional<std::string>> attributes = {
      std::nullopt, "",    "攻击力提升", "攻擊力", "攻击力 ", "暴击率提升", "暴击", "暴出率", "生命值",
      "提升",       "ATK", "物理伤害",   "攻力",   "追袭",    "敏捷提升"};
  const std::vector<std::string> words = {"攻击力提升+12%", "暴出率", "暴擊率提升", "生命", "，", " ",
                                          "物理傷害",        "15%",    "追袭",       "攻击", "提升", "敏捷提升，生命值"};
  std::mt19937 rng(5);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  WeaponTable table;
  for (int i = 0; i < 150; ++i) {
    table.push_back({"武器" + std::to_string(i), "6星", attributes[pick(attributes.size())],
                     attributes[pick(attributes.size())], attributes[pick(attributes.size())]});
  }
  const auto snapshot = std::make_shared<const WeaponTable>(table);
  for (const CorrectionMap& map : {CorrectionMap{}, CorrectionMap{{"暴出", "暴击"}, {"攻力", "攻击力"}}}) {
    const TextNormalizer normalizer = make_normalizer(map);
    WeaponMatcher matcher(normalizer);
    std::size_t fitting = 0;
    for (int panel = 0; panel < 80; ++panel) {
      std::vector<std::string> lines(pick(5));
      for (auto& line : lines)
        for (std::size_t k = pick(3) + 1; k > 0; --k) line += words[pick(words.size())];
      const auto expected = one_by_one(table, lines, normalizer);
      ASSERT_EQ(through_matcher(matcher, snapshot, lines), expected) << testing::PrintToString(lines);
      fitting += expected.size();
    }
    EXPECT_GT(fitting, 0u);  // the panels do fit some weapons
  }
}

TEST(WeaponMatcher, FollowsTheTableAndTheCorrectionsInstalled) {
  TextNormalizer normalizer = make_normalizer();
  WeaponMatcher matcher(normalizer);
  const auto first = std::make_shared<const WeaponTable>(WeaponTable{wanting("甲乙丙"), wanting("丁戊己")});
  const std::vector<std::string> lines{"丁戊己"};
  EXPECT_EQ(through_matcher(matcher, first, lines), (std::vector<WeaponRecord>{wanting("丁戊己")}));
  // A correction added while the scan runs reaches the attributes already
  // prepared: 甲乙丙 is now wanted as 丁戊己.
  normalizer.install({{"甲乙丙", "丁戊己"}});
  EXPECT_EQ(through_matcher(matcher, first, lines), *first);
  // A table installed by the editor is used from the next panel on.
  const auto second = std::make_shared<const WeaponTable>(WeaponTable{wanting("庚辛"), wanting("甲乙丙")});
  EXPECT_EQ(through_matcher(matcher, second, lines), (std::vector<WeaponRecord>{wanting("甲乙丙")}));
  EXPECT_EQ(through_matcher(matcher, second, {"庚辛"}), (std::vector<WeaponRecord>{wanting("庚辛")}));
}

TEST(WeaponMatcher, NormalisesOnlyForATableWithWeapons) {
  TextNormalizer normalizer(nullptr);  // every non-empty text fails to normalise
  WeaponMatcher matcher(normalizer);
  EXPECT_TRUE(through_matcher(matcher, std::make_shared<const WeaponTable>(), {"攻击力"}).empty());
  const auto table = std::make_shared<const WeaponTable>(WeaponTable{wanting("攻击力")});
  EXPECT_THROW(through_matcher(matcher, table, {"攻击力"}), std::runtime_error);
}

}  // namespace
}  // namespace veltrane
