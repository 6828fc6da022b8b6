// Reads proven on the practice board at timings that used to make the scan act
// on another item's panel: long fades against a short speed, late answers
// with fades in fast mode, the speed 0, and a board that stalls its drawing.
// The inventory alternates a fitting and a non-fitting item (27, none
// locked). In every run no non-fitting item is locked, every fitting one is
// locked or recorded as not read with its reason, and the scan's closing
// count agrees with the board. VELTRANE_E2E_PROVEN_RUNS repeats each case.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "scan/scan_record.hpp"
#include "tests/e2e/desktop.hpp"

namespace {

using namespace e2e;

constexpr std::size_t kCount = 27;

std::vector<Item> alternating() {
  std::vector<Item> items;
  for (std::size_t i = 0; i < kCount; ++i) {
    Item item = mixed_item(i % 2 == 0 ? 0 : 1);
    item.locked = false;
    items.push_back(item);
  }
  items.push_back(other(Rarity::purple));
  return items;
}

struct Case {
  const char* name;
  std::vector<std::string> board_args;
  bool fast;
  const char* speed;
  const char* needs = nullptr;  // a board option the case cannot run without
};

std::size_t runs() {
  const char* text = std::getenv("VELTRANE_E2E_PROVEN_RUNS");
  const long n = text ? std::strtol(text, nullptr, 10) : 0;
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

bool board_knows(const std::string& option) {
  const fs::path out = fs::temp_directory_path() / ("board-help-" + std::to_string(::getpid()) + ".txt");
  Child probe(command(board_exe(), {"--help"}), {{"QT_QPA_PLATFORM", "offscreen"}}, fs::temp_directory_path(), out);
  wait_until([&] { return !probe.alive(); }, std::chrono::milliseconds(10000));
  probe.stop(std::chrono::milliseconds(1000));
  try {
    return veltrane::read_file_bytes(out).find(option) != std::string::npos;
  } catch (...) {
    return false;
  }
}

class ProvenReads : public ::testing::TestWithParam<Case> {};

TEST_P(ProvenReads, NoWrongLockAndEveryFittingItemLockedOrSaidNotRead) {
  const Case& c = GetParam();
  if (c.needs && !board_knows(c.needs))
    GTEST_SKIP() << "the practice board has no " << c.needs << " option yet (it comes with the board branch)";
  const auto items = alternating();
  const auto fits = expected_fits(items, kWeapons);
  for (std::size_t run = 0; run < runs(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    Desktop desk(items, true, c.board_args);
    const auto scan = start_and_scan(desk, {.speed = c.speed, .fast_mode = c.fast}, std::chrono::seconds(240));
    ASSERT_TRUE(scan);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - scan->started).count();
    const auto state = desk.stop_board();
    ASSERT_FALSE(state.is_null());

    const auto rows = record_rows(desk);
    ASSERT_EQ(rows.size(), kCount + 1) << "a header and a row a cell\n" << desk.log();
    long long locked = 0, not_read = 0, read = 0, unconfirmed_locks = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
      SCOPED_TRACE(rows[i + 1]);
      const bool on_board = state["items"][i]["locked"].get<bool>();
      const std::string outcome = outcome_field(rows[i + 1]);
      if (!fits[i]) {
        EXPECT_FALSE(on_board) << "item " << i << " does not fit and was locked";
        EXPECT_NE(outcome, veltrane::record_text::kLocked);
      } else if (on_board) {
        // A lock whose check came before a stalled game drew it is said
        // unconfirmed: true, if not the whole truth.
        const bool unconfirmed = outcome.rfind(veltrane::record_text::kLockUnconfirmed, 0) == 0;
        unconfirmed_locks += unconfirmed;
        if (!unconfirmed) EXPECT_EQ(outcome, veltrane::record_text::kLocked) << "item " << i;
      } else {
        EXPECT_EQ(outcome.rfind("未读取：", 0), 0u) << "item " << i << " fits, is not locked, and not said why";
      }
      if (fits[i]) EXPECT_NE(outcome, veltrane::record_text::kNoFit) << "item " << i << " read as another";
      locked += on_board;
      not_read += outcome.rfind("未读取：", 0) == 0;
      read += outcome.rfind("未读取：", 0) != 0;
    }
    const std::string summary = "[统计] 读取 " + std::to_string(read) + " 个，锁定 " +
                                std::to_string(locked - unconfirmed_locks) + " 个，原已锁定 0 个，锁定未确认 " +
                                std::to_string(unconfirmed_locks) + " 个，未读取 " + std::to_string(not_read) + " 个";
    EXPECT_NE(desk.log().find(summary), std::string::npos) << summary << "\n" << desk.log();
    std::printf("proven reads %s: %.1f s, %lld locked of %zu fitting, %lld not read\n", c.name, seconds, locked,
                static_cast<std::size_t>((kCount + 1) / 2), not_read);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Board, ProvenReads,
    ::testing::Values(Case{"long_fades_fixed_0_3", {"--panel-fade", "1500"}, false, "0.3"},
                      Case{"late_answers_fast_0_5", {"--panel-delay", "100-400", "--panel-fade", "400"}, true, "0.5"},
                      Case{"short_fades_fixed_0", {"--panel-fade", "100"}, false, "0"},
                      Case{"stutter_fast_0_5", {"--panel-fade", "300", "--stutter", "45/75"}, true, "0.5", "--stutter"},
                      Case{"stutter_fixed_0_5", {"--panel-fade", "300", "--stutter", "45/75"}, false, "0.5",
                           "--stutter"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
