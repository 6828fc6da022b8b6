// Scan control with a real worker thread on the simulated game: starting,
// refusing, the stop key from another thread and the order of what reaches
// the panes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/steady_clock.hpp"
#include "scan/scan_control.hpp"
#include "scan/scan_preflight.hpp"
#include "scan/scan_text.hpp"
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
    // Nine fitting items, each read otherwise (an identical item waits
    // longer, which is not what these tests are about).
    for (int i = 0; i < 9; ++i) game->items.push_back(Item{true, {"攻击力提升+" + std::to_string(i), "暴出率提升"}, false});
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
    bool ok = control().start_scan();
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
  rig.config.live_texts()->speed_text.set("");
  // The OCR misreads 暴击 as 暴出; a correction written to the file before the
  // start makes the item fit.
  std::ofstream(rig.dir / "Jiucuo.json", std::ios::binary) << "{\"暴出\": \"暴击\"}";
  ASSERT_TRUE(rig.start());
  rig.finish();

  const std::string saved = read_file(rig.dir / "config.json");
  EXPECT_NE(saved.find("\"speed\": \"\""), std::string::npos) << saved;
  const Lines j = rig.journal->entries();
  // The empty speed's stand-in is stated right after the start line.
  EXPECT_EQ(Lines(j.begin(), j.begin() + 5),
            (Lines{"saved", "clear", "log blue|[系统] 扫描启动，按 'B' 键停止", "log blue|[系统] 速度一栏为空，按 0.3 秒计",
                   "scanning"}));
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
    EXPECT_NE(err.find("start_scan"), std::string::npos) << variant;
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

  // The stop came during the cell's wait, which a stop ends at once: the
  // panel is not read and nothing is locked after the stop line.
  const Lines lines = without_count(rig.sink->lines());
  const Lines expected = {"blue|[系统] 扫描启动，按 'B' 键停止", "black|--- 检查: 1-1 ---", "red|[停止] 任务已中止"};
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

// A setting's text that fails its check (a speed or distance out of range,
// a switch neither true nor false) refuses the start with a box naming it:
// nothing is saved, the panes keep their lines, nothing is clicked.
TEST(ScanControl, ASettingOutOfRangeRefusesTheStartAndIsNotSaved) {
  struct Case {
    const char* speed;
    const char* dist;
    const char* named;
    const char* read_only = "false";
    const char* fast_mode = "false";
  };
  const Case cases[] = {{"0.2", "90", "只读扫描“maybe”", "maybe"}, {"0.2", "90", "快速模式“2”", "false", "2"},
                        {"-1", "90", "速度“-1”"},    {"1e9", "90", "速度“1e9”"},  {"abc", "90", "速度“abc”"},
                        {"nan", "90", "速度“nan”"},  {"inf", "90", "速度“inf”"},  {"1e308", "90", "速度“1e308”"},
                        {"0.2", "0", "翻页距离“0”"}, {"0.2", "-60", "翻页距离“-60”"}};
  for (const Case& c : cases) {
    ControlRig rig;
    rig.config.live_texts()->speed_text.set(c.speed);
    rig.config.live_texts()->scroll_distance_text.set(c.dist);
    rig.config.live_texts()->read_only.set(c.read_only);
    rig.config.live_texts()->fast_mode.set(c.fast_mode);
    EXPECT_FALSE(rig.start()) << c.named;
    ASSERT_EQ(rig.boxes.boxes.size(), 1u) << c.named;
    EXPECT_EQ(rig.boxes.boxes[0].title, kSettingsRefusedTitle);
    EXPECT_NE(rig.boxes.boxes[0].text.find(c.named), std::string::npos) << rig.boxes.boxes[0].text;
    EXPECT_NE(rig.boxes.boxes[0].text.find(kSettingsRefusedTail), std::string::npos);
    EXPECT_FALSE(fs::exists(rig.dir / "config.json")) << c.named;
    EXPECT_TRUE(rig.journal->entries().empty()) << c.named;  // no capture, click, clearing or line
    EXPECT_FALSE(rig.control().is_running());
  }
}

// The read-only switch is read once as the scan starts: the scan says so
// after its start line, reads every item and clicks no lock, and its count
// says how many fit and of those how many are not locked.
TEST(ScanControl, AReadOnlyStartReadsEveryItemAndClicksNoLock) {
  ControlRig rig;
  rig.game->items.clear();
  for (int i = 0; i < 3; ++i) rig.game->items.push_back(Item{true, {"攻击力提升+" + std::to_string(i), "暴击率提升"}, false});
  rig.game->items[1].locked = true;
  rig.game->items.push_back(Item{false, {}, false});
  rig.config.live_texts()->read_only.set("true");
  ASSERT_TRUE(rig.start());
  rig.finish();
  const Lines lines = rig.sink->lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string("blue|") + scan_text::kStartLine);
  EXPECT_EQ(lines[1], std::string("blue|") + scan_text::kReadOnlyLine);
  EXPECT_EQ(rig.game->lock_clicks(), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("blue|") + scan_text::kReadOnlyNotLocked), 2);
  EXPECT_EQ(lines.back(), "blue|" + scan_text::read_only_summary({.read = 3, .already_locked = 1, .read_only_unlocked = 2}));
  EXPECT_EQ(lines.back(), "blue|[统计] 只读扫描：读取 3 个，符合 3 个（其中未锁定 2 个），未读取 0 个，未点击锁定");

  // Switched off, the next scan locks again.
  rig.config.live_texts()->read_only.set("false");
  rig.game->items[0].locked = false;
  ASSERT_TRUE(rig.start());
  rig.finish();
  EXPECT_EQ(rig.game->lock_clicks(), 2);
}

// The distance is held against the game window's height (360 here) before
// the first click: such a drag would leave the window.
TEST(ScanControl, ADistanceBeyondTheWindowsHeightEndsTheScanBeforeAnyClick) {
  ControlRig rig;
  rig.config.live_texts()->scroll_distance_text.set("361");
  ASSERT_TRUE(rig.start());
  rig.finish();
  const Lines j = rig.journal->entries();
  EXPECT_EQ(std::count(j.begin(), j.end(), "press"), 0);
  EXPECT_EQ(rig.sink->lines().back(),
            "red|[异常] 翻页距离“361”超过游戏窗口的高度（360 像素）：请填写 1 到 360 像素之间的整数，例如 90。");
}

// On the real clock: the stop key, or the window's closing, during a speed of
// 10 s ends the wait at once and the scan after its cell. The bound is
// generous for a loaded machine; a wait that ignored the stop would take 10 s.
TEST(ScanControl, TheStopKeyOrTheWindowsClosingEndsALongWaitAtOnce) {
  for (const bool closing : {false, true}) {
    ControlRig rig;
    rig.weapons->set({});  // no lock clicks: every press is a cell's
    rig.config.live_texts()->speed_text.set("10");
    ScanServices services = rig.services(rig.sink);
    services.clock = std::make_shared<SteadyClock>();
    ScanControl control(rig.config, rig.dir / "Jiucuo.json", services, ScanControlHooks{});
    ASSERT_TRUE(control.start_scan());
    for (int i = 0; i < 500 && rig.journal->with_prefix("press").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(rig.journal->with_prefix("press").empty()) << "the first cell was clicked";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the wait

    const auto stopped_at = std::chrono::steady_clock::now();
    if (closing) {
      EXPECT_TRUE(control.stop_and_wait(std::chrono::seconds(5)));
    } else {
      std::thread([&] { control.on_press({"b"}); }).join();
    }
    rig.sink->wait_for_returns(1);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped_at).count();
    EXPECT_LT(took, 2.0) << (closing ? "closing" : "stop key");
    const Lines lines = rig.sink->lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "red|[停止] 任务已中止"), closing ? 0 : 1);
    EXPECT_EQ(rig.journal->with_prefix("press").size(), 1u) << "no cell after the stop";
    EXPECT_TRUE(rig.journal->with_prefix("ocr").empty()) << "the cut wait's panel is not read";
    EXPECT_FALSE(control.is_running());
  }
}

}  // namespace
}  // namespace veltrane::testing
