// The published snapshots under concurrent readers and installers (also run
// under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <string_view>
#include <thread>
#include <vector>

#include "recognition/matcher.hpp"
#include "recognition/normalizer.hpp"
#include "recognition/weapon_table.hpp"

namespace veltrane {
namespace {

TextNormalizer make_normalizer(CorrectionMap map = {}) {
  return TextNormalizer(TextConverter::create(), std::move(map));
}

TEST(WeaponTableStore, ReaderKeepsItsSnapshotWhileANewTableIsInstalled) {
  WeaponTableStore store;
  EXPECT_TRUE(store.get()->empty());
  store.set({WeaponRecord{"甲"}});
  const WeaponTableSnapshot taken = store.get();
  std::thread editor([&] {
    for (int i = 0; i < 200; ++i) store.set({WeaponRecord{"乙"}, WeaponRecord{"丙"}});
  });
  for (int i = 0; i < 200; ++i) {
    const auto now = store.get();
    ASSERT_TRUE(now->size() == 1 || now->size() == 2);
  }
  editor.join();
  ASSERT_EQ(taken->size(), 1u);
  EXPECT_EQ(taken->front().name, "甲");
  EXPECT_EQ(store.get()->size(), 2u);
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

TEST(CleanText, ScanThreadMatchesWhileTheDialogAddsCorrections) {
  TextNormalizer normalizer = make_normalizer();
  const WeaponRecord weapon{"甲", "6星", "暴击率", "", ""};
  std::atomic<bool> done{false};
  std::thread scan([&] {
    for (int i = 0; !done || i < 50; ++i) {
      // Every normalisation uses one whole mapping: no correction yet, or one of the two.
      const auto e = explain_attributes(weapon, "暴山率" + std::to_string(i) + "，暴出率", normalizer);
      ASSERT_TRUE(e.fits);
      ASSERT_EQ(e.pieces.size(), 2u);
      ASSERT_TRUE(e.pieces[1] == "暴出率" || e.pieces[1] == "暴击率" || e.pieces[1] == "暴露率") << e.pieces[1];
    }
  });
  CorrectionMap map;
  for (int i = 0; i < 100; ++i) {
    map = with_correction(map, "暴出", i % 2 ? "暴击" : "暴露");
    normalizer.install(map);
  }
  done = true;
  scan.join();
}

TEST(WeaponMatcher, ATableAndAPanelAreNormalisedWithOneMappingWhileBothChange) {
  // 甲 becomes 一 or 二 by the mapping installed; a wanted 甲 and a read 甲
  // agree only when both were cleaned with the same one.
  TextNormalizer normalizer = make_normalizer({{"甲", "一"}});
  WeaponTableStore store({WeaponRecord{"武器", "6星", "甲", "", ""}});
  std::atomic<bool> done{false};
  std::thread scan([&] {
    WeaponMatcher matcher(normalizer);
    const std::vector<std::string_view> lines{"甲"};
    for (int i = 0; !done || i < 50; ++i) {
      const WeaponTableSnapshot table = store.get();
      ASSERT_EQ(matcher.matches(table, lines).size(), table->size());
    }
  });
  for (int i = 0; i < 100; ++i) {
    normalizer.install(i % 2 ? CorrectionMap{{"甲", "一"}} : CorrectionMap{{"甲", "二"}});
    WeaponTable table(1 + i % 3, WeaponRecord{"武器", "6星", "甲", "", ""});
    store.set(std::move(table));
  }
  done = true;
  scan.join();
}

}  // namespace
}  // namespace veltrane
