// Matching one attribute panel against a 200-weapon table, and the similarity
// ratio on short and long texts. Target: one panel against 200 weapons well
// under 2 ms. How clean_text grows with the number of corrections and the
// matcher with the length of an attribute is reported as ratios at the end
// (bench/support/scaling_report.hpp).
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_set>

#include "bench/support/scaling_report.hpp"
#include "recognition/matcher.hpp"
#include "util/utf8.hpp"

namespace veltrane {
namespace {

const char* const kAttributes[] = {
    "攻击力提升", "暴击率提升", "生命值提升", "敏捷提升",     "力量提升",   "智识提升",   "意志提升",
    "主能力提升", "源石技艺提升", "物理伤害提升", "灼热伤害提升", "电磁伤害提升", "寒冷伤害提升", "自然伤害提升",
    "治疗效率提升", "终结技充能效率提升", "法术伤害提升", "压制", "追袭", "昂扬",
};

WeaponTable make_table(std::size_t size) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kAttributes) - 1);
  WeaponTable table;
  for (std::size_t i = 0; i < size; ++i) {
    table.push_back({"武器" + std::to_string(i), "6星", kAttributes[pick(rng)], kAttributes[pick(rng)],
                     i % 4 ? std::optional<std::string>(kAttributes[pick(rng)]) : std::string()});
  }
  return table;
}

// Five OCR lines joined by "，", as the scan passes them; `serial` makes each
// panel's text new, as every item read is.
std::string panel_text(std::size_t serial) {
  return "敏捷提升+" + std::to_string(serial % 1000) + "，暴擊率提升+8.4%，物理傷害提升+12%，追袭，等级 " +
         std::to_string(serial % 90);
}

void BM_MatchPanelAgainst200Weapons(benchmark::State& state) {
  const WeaponTable table = make_table(200);
  const TextNormalizer normalizer(TextConverter::create(), {{"暴出", "暴击"}, {"生名", "生命"}});
  std::size_t serial = 0, fits = 0;
  for (auto _ : state) {
    const std::string text = panel_text(serial++);
    for (const auto& weapon : table) fits += check_all_attributes(weapon, text, normalizer);
  }
  benchmark::DoNotOptimize(fits);
  state.SetLabel("per panel, fresh OCR text");
}
BENCHMARK(BM_MatchPanelAgainst200Weapons)->Unit(benchmark::kMicrosecond);

// The first panel after a new corrections mapping: nothing is cached yet, so
// every wanted attribute and every piece goes through the converter.
void BM_MatchPanelAgainst200WeaponsCold(benchmark::State& state) {
  const WeaponTable table = make_table(200);
  TextNormalizer normalizer(TextConverter::create());
  std::size_t serial = 0, fits = 0;
  for (auto _ : state) {
    normalizer.install({{"暴出", "暴击"}});
    const std::string text = panel_text(serial++);
    for (const auto& weapon : table) fits += check_all_attributes(weapon, text, normalizer);
  }
  benchmark::DoNotOptimize(fits);
  state.SetLabel("per panel, empty cache");
}
BENCHMARK(BM_MatchPanelAgainst200WeaponsCold)->Unit(benchmark::kMicrosecond);

std::u32string random_text(std::mt19937& rng, std::size_t length, std::u32string_view alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::u32string out;
  for (std::size_t i = 0; i < length; ++i) out += alphabet[pick(rng)];
  return out;
}

void BM_SimilarityRatio(benchmark::State& state) {
  std::mt19937 rng(11);
  const auto length = static_cast<std::size_t>(state.range(0));
  const std::u32string_view alphabet = U"攻击力暴率生命值提升伤害物理敏捷";
  const std::u32string a = random_text(rng, length, alphabet);
  const std::u32string b = random_text(rng, length, alphabet);
  for (auto _ : state) benchmark::DoNotOptimize(similarity_ratio(a, b));
  state.SetLabel(std::to_string(length) + " code points each");
}
BENCHMARK(BM_SimilarityRatio)->Arg(20)->Arg(400)->Unit(benchmark::kMicrosecond);

// A mapping of `size` corrections of two to four ideographs each, mostly of
// ideographs that panels do not hold, as a large hand-made file would be.
CorrectionMap random_corrections(std::size_t size) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<char32_t> ideograph(0x4E00, 0x9FFF);
  std::uniform_int_distribution<int> length(2, 4);
  CorrectionMap map{{"暴出", "暴击"}};
  std::unordered_set<std::string> keys{"暴出"};
  while (map.size() < size) {
    std::u32string wrong, right;
    for (int k = length(rng); k > 0; --k) wrong += ideograph(rng);
    for (int k = length(rng); k > 0; --k) right += ideograph(rng);
    if (keys.insert(encode_utf8(wrong)).second) map.emplace_back(encode_utf8(wrong), encode_utf8(right));
  }
  return map;
}

// One panel's text through clean_text, a new text every time (nothing from
// the cache), with `range(0)` corrections installed.
void BM_CleanTextWithCorrections(benchmark::State& state) {
  const TextNormalizer normalizer(TextConverter::create(), random_corrections(static_cast<std::size_t>(state.range(0))));
  std::size_t serial = 0;
  for (auto _ : state) benchmark::DoNotOptimize(normalizer.clean_text(panel_text(serial++)));
  state.SetLabel("per text, no cache");
}
BENCHMARK(BM_CleanTextWithCorrections)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A weapon whose wanted attribute holds "提升" `range(0)` times, against a
// panel: the matcher removes every "提升" from it for each panel.
void BM_MatchRaiseHeavyAttribute(benchmark::State& state) {
  const TextNormalizer normalizer(TextConverter::create());
  std::string attribute = "攻击力";
  for (auto n = state.range(0); n > 0; --n) attribute += "提升";
  const WeaponRecord weapon{"武器", "6星", attribute, std::nullopt, std::nullopt};
  benchmark::DoNotOptimize(check_all_attributes(weapon, "攻击力", normalizer));  // normalised once, then cached
  std::size_t serial = 0;
  for (auto _ : state) benchmark::DoNotOptimize(check_all_attributes(weapon, panel_text(serial++), normalizer));
}
BENCHMARK(BM_MatchRaiseHeavyAttribute)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  return veltrane::bench::run_with_scaling_report(
      argc, argv,
      {
          {"BM_CleanTextWithCorrections/1000", "BM_CleanTextWithCorrections/10000", 10, "clean_text: corrections"},
          {"BM_MatchRaiseHeavyAttribute/100000", "BM_MatchRaiseHeavyAttribute/200000", 2,
           "matcher: \"提升\" in an attribute"},
      });
}
