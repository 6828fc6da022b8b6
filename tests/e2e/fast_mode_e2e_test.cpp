// Fast mode against a practice board that answers each click after 30 to
// 400 ms and fades its panel in over 100 ms, with runs of identical items,
// two of them on both sides of a drag: every item is opened and read once,
// every fitting one locked by one click, nothing else changed, and the scan
// record says so. VELTRANE_E2E_FAST_CELLS sets the number of cells (500 for
// the long run; a shorter one by default keeps the suite's time).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "scan/scan_record.hpp"
#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

std::size_t cell_count() {
  const char* text = std::getenv("VELTRANE_E2E_FAST_CELLS");
  const long n = text ? std::strtol(text, nullptr, 10) : 0;
  return n > 0 ? static_cast<std::size_t>(n) : 54;
}

// Runs of four identical items (same lines, so the same panel); a run spans
// the end of row 5 and the start of row 6, across the first drag.
std::vector<Item> runs_of_identical(std::size_t count) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < count; ++i) {
    Item item = mixed_item(static_cast<int>(i / 4));
    item.locked = false;
    items.push_back(item);
  }
  items.push_back(other(Rarity::purple));
  return items;
}

TEST(FastMode, EveryItemReadOnceAndEveryFittingOneLockedOnASlowFadingBoard) {
  const std::size_t count = cell_count();
  const auto items = runs_of_identical(count);
  ASSERT_EQ(items[44].lines, items[45].lines) << "identical across the drag";
  Desktop desk(items, true, {"--panel-delay", "30-400", "--panel-fade", "100"});
  const auto scan = start_and_scan(desk, {.speed = "0.8", .fast_mode = true}, std::chrono::seconds(60 + count));
  ASSERT_TRUE(scan);
  wait_for_opens(desk, count);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - scan->started).count();
  const auto state = desk.stop_board();
  ASSERT_FALSE(state.is_null());

  expect_opened_once_and_fitting_locked(state, items, kWeapons, count);
  EXPECT_TRUE(events_of(state, "unlock").empty());
  EXPECT_TRUE(events_of(state, "lock_ignored").empty());

  // The record: one row a cell, each read and decided, none "the same panel
  // as before the click" or not read; each gives its wait.
  const auto rows = record_rows(desk);
  ASSERT_EQ(rows.size(), count + 1) << "a header and a row a cell";
  const auto fits = expected_fits(items, kWeapons);
  long long waited = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& row = rows[i + 1];
    SCOPED_TRACE(row);
    EXPECT_EQ(row.find("面板与点击前相同"), std::string::npos);
    EXPECT_EQ(row.find(veltrane::record_text::kNotRead), std::string::npos);
    EXPECT_NE(row.find(fits[i] ? std::string(",") + veltrane::record_text::kLocked + "," : std::string(",不符合,")),
              std::string::npos);
    waited += std::atoll(field_from_end(row, 1).c_str());  // the wait, before the lock state
  }
  std::printf("fast mode: %zu cells in %.1f s, %.0f ms waited a cell on average\n", count, seconds,
              static_cast<double>(waited) / static_cast<double>(count));
}

}  // namespace
