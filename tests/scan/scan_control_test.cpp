// Scan control with a real worker thread on the simulated game: starting,
// refusing, the stop key from another thread and the order of what reaches
// the panes.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "scan/scan_control.hpp"
#include "scan/scan_preflight.hpp"
#include "scan_rig.hpp"
#include "tests/support/recording_boxes.hpp"

namespace veltrane::testing {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Lets a test hold the worker inside one of its waits.
class Gate {
 public:
  void arrive_and_hold() {
    std::unique_lock lock(m_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return opened_; });
  }
  void wait_arrived() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return arrived_; });
  }
  void open() {
    std::lock_guard lock(m_);
    opened_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool arrived_ = false, opened_ = false;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ControlRig : SharedGame {
  ControlRig() {
    config.on_saved([this] { journal->add("saved"); });
    game->items.assign(9, Item{true, {"攻击力提升", "暴出率提升"}, false});
    game->items.push_back(Item{false, {}, false});
    weapons->set({weapon("A", "6星", "攻击力提升", "暴击率提升")});
  }
  ~ControlRig() { sink->wait_for_returns(started); }

  ScanControl& control() {
    if (!control_) {
      ScanControlHooks hooks{.clear_panes = [this] { journal->add("clear"); },
                             .show_scanning = [this] { journal->add("scanning"); },
                             .boxes = &boxes,
                             .keep_windows_clear = keep_windows_clear};
      control_ = std::make_unique<ScanControl>(config, dir / "Jiucuo.json", services(sink), hooks);
    }
    return *control_;
  }
  bool start() {
    bool ok = control().start_thread();
    if (ok) ++started;
    return ok;
  }
  void finish() { sink->wait_for_returns(started); }

  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>(*journal);
  RecordingBoxes boxes;
  int started = 0;
  std::function<KeepClearOutcome(const ScanReach&)> keep_windows_clear;

 private:
  std::unique_ptr<ScanControl> control_;
};

TEST(ScanControl, IncompleteCalibrationShowsTheBoxAndChangesNothing) {
  ControlRig rig;
  rig.config.replace("grid", nullptr);
  EXPECT_FALSE(rig.start());
  EXPECT_EQ(rig.boxes.boxes, (std::vector<RecordedBox>{{BoxKind::warning, "提示", "首次运行请完成配置"}}));
  EXPECT_FALSE(fs::exists(rig.dir / "config.json"));
  EXPECT_TRUE(rig.journal->entries().empty());  // no clearing, no line, no button change
  EXPECT_FALSE(rig.control().is_running());
}

TEST(ScanControl, StartSavesReloadsCorrectionsAndRunsTheScan) {
  ControlRig rig;
  rig.config.live_texts()->speed_var.set("");
  // The OCR misreads 暴击 as 暴出; a correction written to the file before the
  // start makes the item fit.
  std::ofstream(rig.dir / "Jiucuo.json", std::ios::binary) << "{\"暴出\": \"暴击\"}";
  ASSERT_TRUE(rig.start());
  rig.finish();

  const std::string saved = read_file(rig.dir / "config.json");
  EXPECT_NE(saved.find("\"speed\": \"\""), std::string::npos) << saved;
  const Lines j = rig.journal->entries();
  EXPECT_EQ(Lines(j.begin(), j.begin() + 4),
            (Lines{"saved", "clear", "log blue|[系统] 扫描启动，按 'B' 键停止", "scanning"}));
  EXPECT_EQ(std::count(j.begin(), j.end(), "wait 0.3"), 9);  // empty speed
  EXPECT_EQ(rig.sink->entries().size(), 9u);
  EXPECT_EQ(j.back(), "return");
  EXPECT_FALSE(rig.control().is_running());
}

TEST(ScanControl, FailedSaveOrReloadAbandonsTheStart) {
  for (int variant = 0; variant < 2; ++variant) {
    ControlRig rig;
    rig.normalizer->install({{"甲", "乙"}});
    if (variant == 0) {
      std::ofstream(rig.dir / "Jiucuo.json", std::ios::binary) << "{\"暴出\": ";  // not valid JSON
    } else {
      fs::create_directories(rig.dir / "config.json");  // a folder where the file should go
    }
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(rig.start());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("start_thread"), std::string::npos) << variant;
    const Lines j = rig.journal->entries();
    // The save comes first and is kept; nothing after the failure happens.
    EXPECT_EQ(j, variant == 0 ? Lines{"saved"} : Lines{}) << variant;
    EXPECT_FALSE(rig.control().is_running());
    EXPECT_EQ(*rig.normalizer->corrections(), (CorrectionMap{{"甲", "乙"}}));
  }
}

TEST(ScanControl, StopKeyFromAnotherThreadWritesOneLineBeforeTheCellsLaterLines) {
  ControlRig rig;
  Gate gate;
  bool held = false;
  rig.clock->after_wait = [&](double s) {
    if (s == 0.2 && !held) {
      held = true;
      gate.arrive_and_hold();
    }
  };
  ASSERT_TRUE(rig.start());
  gate.wait_arrived();
  std::thread listener([&] {
    rig.control().on_press({"B"});
    rig.control().on_press({""});
    rig.control().on_press({"b"});
    rig.control().on_press({"b"});
  });
  listener.join();
  EXPECT_FALSE(rig.control().is_running());
  gate.open();
  rig.finish();

  const Lines lines = without_count(rig.sink->lines());
  const Lines expected = {"blue|[系统] 扫描启动，按 'B' 键停止",
                          "black|--- 检查: 1-1 ---",
                          "red|[停止] 任务已中止",
                          "green|识别结果: 攻击力提升，暴出率提升",
                          "gold|检测到毕业基质！",
                          "blue|-> 已执行锁定指令"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(rig.journal->entries().back(), "return");

  // After the end, b writes nothing.
  rig.control().on_press({"b"});
  EXPECT_EQ(without_count(rig.sink->lines()).size(), expected.size());
}

TEST(ScanControl, StopKeyRacingTheWorkersOwnEndNeverFollowsTheButtonsReturn) {
  for (int round = 0; round < 50; ++round) {
    ControlRig rig;
    rig.game->items = {Item{false, {}, false}};  // the scan ends at once by itself
    ASSERT_TRUE(rig.start());
    std::thread listener([&] { rig.control().on_press({"b"}); });
    listener.join();
    rig.finish();
    const Lines j = rig.journal->entries();
    EXPECT_EQ(j.back(), "return") << round;
    EXPECT_LE(std::count(j.begin(), j.end(), "log red|[停止] 任务已中止"), 1);
  }
}

TEST(ScanControl, StartAgainAfterAnEndEmptiesThePanesFirst) {
  ControlRig rig;
  rig.game->window_exists = false;
  ASSERT_TRUE(rig.start());
  rig.finish();
  rig.control().on_press({"b"});  // nothing runs: no line
  ASSERT_TRUE(rig.start());
  rig.finish();
  const Lines j = rig.journal->entries();
  const Lines one_scan = {"saved", "clear", "log blue|[系统] 扫描启动，按 'B' 键停止", "scanning",
                          "wait 0.01", "capture", std::string("log red|") + preflight_text::kNoWindow,
                          std::string("log red|") + preflight_text::kFailed, "return"};
  Lines both = one_scan;
  both.insert(both.end(), one_scan.begin(), one_scan.end());
  EXPECT_EQ(j, both);
}

// The program's own windows are kept clear of the scan's clicks before it
// starts: given the cells of the first five rows, the lock and the drag for
// the game window where it stands; moved aside, the scan starts and says so;
// with nowhere to go, a red line and no scan.
TEST(ScanControl, OwnWindowsInTheWayAreMovedOrTheScanDoesNotStart) {
  {
    ControlRig rig;
    std::optional<ScanReach> given;
    rig.keep_windows_clear = [&](const ScanReach& reach) {
      given = reach;
      return KeepClearOutcome{.moved = false, .still_covered = "格子 1-3"};
    };
    EXPECT_FALSE(rig.start());
    ASSERT_TRUE(given.has_value());
    ASSERT_EQ(given->clicks.size(), 46u);
    EXPECT_EQ(given->clicks[0].at, (ScreenPoint{140, 240}));  // origin (100, 200) + (40, 40)
    EXPECT_EQ(given->clicks.back().at, (ScreenPoint{660, 300}));
    ASSERT_TRUE(given->drag_from && given->drag_to);
    EXPECT_EQ(given->drag_to->y, given->drag_from->y - 90);
    EXPECT_EQ(rig.journal->entries(), (Lines{"saved", "log red|" + scan_text::own_window_in_the_way("格子 1-3")}));
    EXPECT_FALSE(rig.control().is_running());
    EXPECT_EQ(rig.game->lock_clicks(), 0);
  }
  {
    ControlRig rig;
    // What the move laid open goes to the game window before the scan's
    // first capture: it may show stale pixels there until the game draws.
    rig.keep_windows_clear = [&](const ScanReach&) {
      return KeepClearOutcome{.moved = true, .uncovered = {{0, 100, 30, 880}, {30, 960, 540, 20}}};
    };
    ASSERT_TRUE(rig.start());
    rig.finish();
    const Lines j = rig.journal->entries();
    EXPECT_EQ(Lines(j.begin(), j.begin() + 6),
              (Lines{"saved", "uncovered 0,100 30x880 30,960 540x20", "clear", "log blue|[系统] 扫描启动，按 'B' 键停止",
                     "log blue|" + std::string(scan_text::kMovedAside), "scanning"}));
  }
  {
    ControlRig rig;  // no game window: nothing to keep clear of, and the scan ends at its capture
    rig.game->window_exists = false;
    bool asked = false;
    rig.keep_windows_clear = [&](const ScanReach&) {
      asked = true;
      return KeepClearOutcome{};
    };
    ASSERT_TRUE(rig.start());
    rig.finish();
    EXPECT_FALSE(asked);
  }
}

}  // namespace
}  // namespace veltrane::testing
