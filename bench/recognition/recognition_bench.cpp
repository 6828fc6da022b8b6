// Matching one attribute panel against a 200-weapon table and against a
// 5- and a 100,000-weapon table side by side, preparing a large table, and
// the similarity ratio on short and long texts. Targets: one panel against
// 200 weapons well under 2 ms; a 100,000-weapon table a few milliseconds more
// per cell than a 5-weapon one. How clean_text grows with the number of corrections and the
// matcher with the length of an attribute is reported as ratios at the end
// (bench/support/scaling_report.hpp).
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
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

// Five OCR lines, as the engine gives them; `serial` makes each panel's text
// new, as every item read is.
std::vector<std::string> panel_lines(std::size_t serial) {
  return {"敏捷提升+" + std::to_string(serial % 1000), "暴擊率提升+8.4%", "物理傷害提升+12%", "追袭",
          "等级 " + std::to_string(serial % 90)};
}

// The same joined by "，", as the scan logs them.
std::string panel_text(std::size_t serial) {
  std::string text;
  for (const auto& line : panel_lines(serial)) text += (text.empty() ? "" : "，") + line;
  return text;
}

// The weapons that one panel fits, as the scan asks for them.
std::size_t match_panel(WeaponMatcher& matcher, const WeaponTableSnapshot& table, std::size_t serial) {
  const std::vector<std::string> lines = panel_lines(serial);
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return matcher.matches(table, views).size();
}

const CorrectionMap kCorrections{{"暴出", "暴击"}, {"生名", "生命"}};

void BM_MatchPanelAgainst200Weapons(benchmark::State& state) {
  const auto table = std::make_shared<const WeaponTable>(make_table(200));
  const TextNormalizer normalizer(TextConverter::create(), kCorrections);
  WeaponMatcher matcher(normalizer);
  std::size_t serial = 0, fits = match_panel(matcher, table, serial++);
  for (auto _ : state) fits += match_panel(matcher, table, serial++);
  benchmark::DoNotOptimize(fits);
  state.SetLabel("per panel, fresh OCR text");
}
BENCHMARK(BM_MatchPanelAgainst200Weapons)->Unit(benchmark::kMicrosecond);

// The first panel after a new corrections mapping: the table is prepared
// again, every wanted attribute through the converter.
void BM_MatchPanelAgainst200WeaponsCold(benchmark::State& state) {
  const auto table = std::make_shared<const WeaponTable>(make_table(200));
  TextNormalizer normalizer(TextConverter::create());
  WeaponMatcher matcher(normalizer);
  std::size_t serial = 0, fits = 0;
  for (auto _ : state) {
    normalizer.install({{"暴出", "暴击"}});
    fits += match_panel(matcher, table, serial++);
  }
  benchmark::DoNotOptimize(fits);
  state.SetLabel("per panel, table prepared anew");
}
BENCHMARK(BM_MatchPanelAgainst200WeaponsCold)->Unit(benchmark::kMicrosecond);

// A table of `size` weapons whose wanted attributes come from the game's
// vocabulary, as a user's table does however long it is; with `spelt_apart`,
// every attribute is spelt differently (a serial number after it, which
// normalising removes), so that the table holds as many texts to normalise as
// wanted attributes.
WeaponTable vocabulary_table(std::size_t size, bool spelt_apart) {
  WeaponTable table = make_table(size);
  std::size_t n = 0;
  if (spelt_apart) {
    for (auto& w : table)
      for (auto* a : {&w.attr1, &w.attr2, &w.attr3})
        if (*a && !(*a)->empty()) **a += " #" + std::to_string(n++);
  }
  return table;
}

double cpu_ms(std::clock_t from, std::clock_t to) { return 1000.0 * static_cast<double>(to - from) / CLOCKS_PER_SEC; }

// One cell's matching against a 5-weapon and a 100,000-weapon table, side by
// side on the same panels, each table prepared before (once per table and
// mapping, as the scan does at its first gold cell). The counters give the
// CPU time of each per cell, the difference and the ratio. range(0): 1 when
// the large table's attributes are spelt apart.
void BM_MatchCellSmallAndLargeTable(benchmark::State& state) {
  const bool spelt_apart = state.range(0) != 0;
  const auto small = std::make_shared<const WeaponTable>(vocabulary_table(5, spelt_apart));
  const auto large = std::make_shared<const WeaponTable>(vocabulary_table(100000, spelt_apart));
  const TextNormalizer normalizer(TextConverter::create(), kCorrections);
  WeaponMatcher small_matcher(normalizer), large_matcher(normalizer);
  std::size_t serial = 0, fits = 0;
  fits += match_panel(small_matcher, small, serial) + match_panel(large_matcher, large, serial);
  double small_ms = 0, large_ms = 0;
  for (auto _ : state) {
    ++serial;
    const std::clock_t t0 = std::clock();
    fits += match_panel(small_matcher, small, serial);
    const std::clock_t t1 = std::clock();
    fits += match_panel(large_matcher, large, serial);
    const std::clock_t t2 = std::clock();
    small_ms += cpu_ms(t0, t1);
    large_ms += cpu_ms(t1, t2);
  }
  benchmark::DoNotOptimize(fits);
  const double n = static_cast<double>(state.iterations());
  state.counters["5_rows_ms"] = small_ms / n;
  state.counters["100000_rows_ms"] = large_ms / n;
  state.counters["extra_ms"] = (large_ms - small_ms) / n;
  state.counters["ratio"] = small_ms > 0 ? large_ms / small_ms : 0;
  state.SetLabel(spelt_apart ? "per cell, attributes spelt apart" : "per cell, vocabulary attributes");
}
BENCHMARK(BM_MatchCellSmallAndLargeTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Preparing a 100,000-weapon table: once per table and corrections mapping,
// at the first gold cell of a scan or after the editor installs a table.
void BM_PrepareLargeTable(benchmark::State& state) {
  const auto table = std::make_shared<const WeaponTable>(vocabulary_table(100000, state.range(0) != 0));
  const TextNormalizer normalizer(TextConverter::create(), kCorrections);
  for (auto _ : state) {
    const PreparedWeaponTable prepared(table, normalizer.cleaner());
    benchmark::DoNotOptimize(&prepared);
  }
  state.SetLabel(state.range(0) ? "attributes spelt apart" : "vocabulary attributes");
}
BENCHMARK(BM_PrepareLargeTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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

// One panel's text through clean_text, a new text every time, with
// `range(0)` corrections installed.
void BM_CleanTextWithCorrections(benchmark::State& state) {
  const TextNormalizer normalizer(TextConverter::create(), random_corrections(static_cast<std::size_t>(state.range(0))));
  std::size_t serial = 0;
  for (auto _ : state) benchmark::DoNotOptimize(normalizer.clean_text(panel_text(serial++)));
  state.SetLabel("per text");
}
BENCHMARK(BM_CleanTextWithCorrections)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A weapon whose wanted attribute holds "提升" `range(0)` times, against a
// panel: "提升" is removed once, when the table is prepared, so a panel costs
// the same whatever the attribute's length.
void BM_MatchRaiseHeavyAttribute(benchmark::State& state) {
  const TextNormalizer normalizer(TextConverter::create());
  std::string attribute = "攻击力";
  for (auto n = state.range(0); n > 0; --n) attribute += "提升";
  const auto table = std::make_shared<const WeaponTable>(
      WeaponTable{WeaponRecord{"武器", "6星", attribute, std::nullopt, std::nullopt}});
  WeaponMatcher matcher(normalizer);
  std::size_t serial = 0, fits = match_panel(matcher, table, serial++);  // prepared here
  for (auto _ : state) fits += match_panel(matcher, table, serial++);
  benchmark::DoNotOptimize(fits);
}
BENCHMARK(BM_MatchRaiseHeavyAttribute)->Arg(100000)->Arg(200000)->Unit(benchmark::kMicrosecond);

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
