// A read-only scan on the practice board: every gold item is opened and read,
// no lock is clicked, and the record gives every item's lock state as the
// board holds it. A lost lock click in an ordinary scan leaves a picture in
// diagnostics/, named in the log's file and the record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scan/lock_state.hpp"
#include "scan/scan_record.hpp"
#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

TEST(ReadOnlyScan, ReadsEveryItemClicksNoLockAndRecordsEachLockState) {
  std::vector<Item> items;
  for (int i = 0; i < 12; ++i) items.push_back(mixed_item(i));
  items.push_back(other(Rarity::purple));
  Desktop desk(items);
  ASSERT_TRUE(start_and_scan(desk, {.speed = "0.3", .read_only = true}, 90s));
  wait_for_opens(desk, 12);
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null());

  EXPECT_TRUE(events_of(state, "lock").empty()) << "a read-only scan clicked a lock";
  EXPECT_TRUE(events_of(state, "unlock").empty());
  EXPECT_TRUE(events_of(state, "lock_ignored").empty());
  const auto fits = expected_fits(items, kWeapons);
  const auto rows = record_rows(desk);
  ASSERT_EQ(rows.size(), 13u) << "a header and a row an item";
  EXPECT_TRUE(rows[0].ends_with(std::string(",") + veltrane::kLockStateColumn));
  int fitting_unlocked = 0;
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(rows[i + 1]);
    EXPECT_EQ(state["items"][i]["clicks"], 1) << "item " << i;
    EXPECT_EQ(state["items"][i]["lock_clicks"], 0) << "item " << i;
    EXPECT_EQ(state["items"][i]["locked"], items[i].locked) << "item " << i << " changed";
    EXPECT_EQ(last_field(rows[i + 1]), items[i].locked ? veltrane::lock_state_text::kLocked
                                                       : veltrane::lock_state_text::kUnlocked);
    const std::string outcome = outcome_field(rows[i + 1]);
    if (fits[i] && !items[i].locked) {
      EXPECT_EQ(outcome, veltrane::record_text::kFitsReadOnly);
      ++fitting_unlocked;
    } else if (fits[i]) {
      EXPECT_EQ(outcome, veltrane::record_text::kAlreadyLocked);
    } else {
      EXPECT_EQ(outcome, veltrane::record_text::kNoFit);
    }
  }
  EXPECT_GT(fitting_unlocked, 0) << "the board holds fitting items that are not locked";
}

// The game loses a lock click: the cell's picture is kept in diagnostics/,
// and its record row names it.
TEST(ReadOnlyScan, ALostLockClickLeavesItsPicture) {
  std::vector<Item> items = {mixed_item(0), mixed_item(1), other(Rarity::purple)};
  Desktop desk(items, true, {"--drop-lock-click", "1"});
  ASSERT_TRUE(start_and_scan(desk, {.speed = "0.3"}, 60s));
  wait_for_opens(desk, 2);
  const auto state = desk.stop_board();
  ASSERT_EQ(events_of(state, "lock_dropped").size(), 1u);

  std::vector<fs::path> pictures;
  if (fs::is_directory(desk.dir() / "diagnostics")) {
    for (const auto& entry : fs::directory_iterator(desk.dir() / "diagnostics"))
      if (entry.path().extension() == ".png") pictures.push_back(entry.path());
  }
  ASSERT_EQ(pictures.size(), 1u) << desk.log();
  const std::string name = veltrane::path_to_utf8(pictures[0].filename());
  EXPECT_NE(name.find("1行1列"), std::string::npos) << name;
  const auto rows = record_rows(desk);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(outcome_field(rows[1]),
            std::string(veltrane::record_text::kLockUnconfirmed) + "（画面: diagnostics/" + name + "）");
  EXPECT_EQ(last_field(rows[1]), veltrane::lock_state_text::kUnknown);
}

}  // namespace
