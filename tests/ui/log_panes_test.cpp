// The two panes: runs and colours, scrolling, the ordered hand-over from
// other threads, and a whole scan started by scan control writing into them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QWidget>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "scan/scan_control.hpp"
#include "scan_rig.hpp"
#include "tests/support/qt_wait.hpp"
#include "tests/support/recording_boxes.hpp"
#include "ui/log_panes.hpp"

namespace veltrane::ui {
namespace {

using veltrane::testing::wait_until;
using veltrane::testing::weapon;
using Runs = std::vector<TaggedRun>;

// The pane's text as runs of one colour each.
std::vector<std::pair<std::string, std::string>> coloured_runs(QTextEdit* pane) {
  std::vector<std::pair<std::string, std::string>> out;
  for (QTextBlock block = pane->document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const std::string colour = f.charFormat().foreground().color().name(QColor::HexRgb).toUpper().toStdString();
      std::string text = f.text().toStdString();
      if (!out.empty() && out.back().second == colour) {
        out.back().first += text;
      } else {
        out.emplace_back(text, colour);
      }
    }
    if (block.next().isValid() && !out.empty()) out.back().first += "\n";
  }
  return out;
}

std::string text_of(QTextEdit* pane) { return pane->toPlainText().toStdString(); }

TEST(LockListRuns, NamesAttributesAndPosition) {
  // Matches A (6星; X, empty, Z) and B (5星) at 2-7.
  using enum LockListTag;
  const Runs example = lock_list_runs({weapon("A", "6星", "X", "", "Z"), weapon("B", "5星", "Y")}, "2-7");
  EXPECT_EQ(example, (Runs{{"A ", red_text}, {"B ", gold_text}, {" X，Z ", green_text}, {"坐标2-7\n", black_text}}));

  struct StarCase {
    std::optional<std::string> stars;
    LockListTag tag;
  };
  const StarCase stars[] = {{"6星", red_text}, {"5星", gold_text}, {"", gold_text}, {std::nullopt, red_text}, {"16", red_text}};
  for (const StarCase& c : stars) {
    WeaponRecord w = weapon("W", "", "X");
    w.stars = c.stars;
    EXPECT_EQ(lock_list_runs({w}, "1-1")[0].tag, c.tag) << c.stars.value_or("(absent)");
  }

  WeaponRecord nameless = weapon("", "5星", "", "", "Z");
  nameless.name.reset();
  WeaponRecord empty_name = weapon("", "5星", "Q");
  const Runs three = lock_list_runs({nameless, empty_name, weapon("C", "6星", "R")}, "9-9");
  EXPECT_EQ(three, (Runs{{"未知 ", gold_text}, {" ", gold_text}, {"C ", red_text}, {" Z ", green_text},
                         {"坐标9-9\n", black_text}}));
}

class Panes : public ::testing::Test {
 protected:
  Panes() {
    window.resize(600, 400);
    panes = new LogPanes(&window);
    panes->log_area()->setGeometry(0, 0, 400, 150);
    panes->lock_list_area()->setGeometry(0, 200, 400, 150);
    window.show();
  }
  QWidget window;
  LogPanes* panes = nullptr;
};

TEST_F(Panes, LogLinesTakeTheirTagsColourAndEndWithOneLineBreak) {
  auto sink = panes->sink();
  const std::pair<const char*, LogTag> tags[] = {
      {"black", LogTag::black}, {"green", LogTag::green}, {"gold", LogTag::gold}, {"red", LogTag::red}, {"blue", LogTag::blue}};
  for (const auto& [name, tag] : tags) sink->post_log(std::string("m-") + name, tag);
  sink->post_log("two\nlines", LogTag::red);
  sink->post_log("", LogTag::black);
  EXPECT_EQ(text_of(panes->log_area()), "m-black\nm-green\nm-gold\nm-red\nm-blue\ntwo\nlines\n\n");
  const auto runs = coloured_runs(panes->log_area());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"m-black\n", "#000000"}, {"m-green\n", "#2E7D32"}, {"m-gold\n", "#FF9800"},
      {"m-red\n", "#B71C1C"},   {"m-blue\n", "#0000FF"},  {"two\nlines\n\n", "#B71C1C"}};  // the empty line has no run
  EXPECT_EQ(runs, expected);
  EXPECT_FALSE(panes->log_area()->isReadOnly());
  EXPECT_EQ(panes->log_area()->wordWrapMode(), QTextOption::WrapAnywhere);
}

TEST_F(Panes, LockListEntryIsWrittenInItsColours) {
  panes->sink()->add_to_lock_list({weapon("A", "6星", "X", "", "Z"), weapon("B", "5星", "Y")}, "2-7");
  EXPECT_EQ(text_of(panes->lock_list_area()), "A B  X，Z 坐标2-7\n");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"A ", "#B71C1C"}, {"B ", "#FF9800"}, {" X，Z ", "#2E7D32"}, {"坐标2-7\n", "#000000"}};
  EXPECT_EQ(coloured_runs(panes->lock_list_area()), expected);
  EXPECT_EQ(panes->lock_list_area()->palette().color(QPalette::Base).name().toUpper(), "#F9F9F9");
}

// A lock that the check after the click did not confirm stands in the list
// in grey and says so; the next entry is coloured as ever.
TEST_F(Panes, UnconfirmedLockIsGreyAndMarked) {
  panes->sink()->add_unconfirmed_lock({weapon("A", "6星", "X")}, "1-3");
  panes->sink()->add_to_lock_list({weapon("B", "5星", "Y")}, "1-4");
  EXPECT_EQ(text_of(panes->lock_list_area()), "A  X 坐标1-3（未确认）\nB  Y 坐标1-4\n");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"A  X 坐标1-3（未确认）\n", "#9E9E9E"}, {"B ", "#FF9800"}, {" Y ", "#2E7D32"}, {"坐标1-4\n", "#000000"}};
  EXPECT_EQ(coloured_runs(panes->lock_list_area()), expected);
}

TEST_F(Panes, EveryWriteScrollsToTheEnd) {
  auto sink = panes->sink();
  for (int i = 0; i < 60; ++i) sink->post_log("line " + std::to_string(i), LogTag::black);
  for (int i = 0; i < 30; ++i) sink->add_to_lock_list({weapon("A", "5星", "X")}, "1-1");
  std::vector<int> old_maximum;
  for (QTextEdit* pane : {panes->log_area(), panes->lock_list_area()}) {
    QScrollBar* bar = pane->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    old_maximum.push_back(bar->maximum());
    bar->setValue(0);  // the user scrolls up
  }
  sink->post_log("latest", LogTag::black);
  sink->add_to_lock_list({weapon("B", "5星", "X")}, "1-2");
  int i = 0;
  for (QTextEdit* pane : {panes->log_area(), panes->lock_list_area()}) {
    QScrollBar* bar = pane->verticalScrollBar();
    EXPECT_GT(bar->maximum(), old_maximum[i++]);  // the new line counts already
    EXPECT_EQ(bar->value(), bar->maximum());
  }
}

TEST_F(Panes, WritesFromOtherThreadsArriveInIssueOrderBeforeTheButtonReturns) {
  auto sink = panes->sink();
  std::string text_at_return;
  bool returned = false;
  panes->set_start_button_return([&] {
    text_at_return = text_of(panes->log_area());
    returned = true;
  });

  // Two threads take turns, so the issue order across them is known.
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;
  const int kTurns = 200;
  auto player = [&](int parity) {
    for (;;) {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return turn >= kTurns || turn % 2 == parity; });
      if (turn >= kTurns) return;
      sink->post_log(std::to_string(turn), parity ? LogTag::red : LogTag::black);
      if (turn % 10 == 0) sink->add_to_lock_list({weapon("W" + std::to_string(turn), "5星", "X")}, "1-1");
      ++turn;
      cv.notify_all();
    }
  };
  std::thread a(player, 0), b(player, 1);
  a.join();
  b.join();
  std::thread([&] { sink->return_start_button(); }).join();
  ASSERT_TRUE(wait_until([&] { return returned; }));

  std::string expected;
  for (int i = 0; i < kTurns; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(text_at_return, expected);
  EXPECT_EQ(panes->lock_list_area()->document()->blockCount(), kTurns / 10 + 1);
}

TEST(PanesLifetime, WritesAfterThePanesAreGoneAreDropped) {
  auto window = std::make_unique<QWidget>();
  auto* panes = new LogPanes(window.get());
  // The button's return reaches whatever owns the button: it must not run
  // once the window that owns it is gone.
  int returns = 0;
  panes->set_start_button_return([&returns] { ++returns; });
  std::shared_ptr<LogSink> sink = panes->sink();
  std::thread([&] { sink->post_log("queued", LogTag::black); }).join();
  window.reset();  // the main window closes with a write still queued
  std::thread([&] {
    sink->post_log("late", LogTag::black);
    sink->add_to_lock_list({weapon("A", "5星", "X")}, "1-1");
    sink->return_start_button();
  }).join();
  QCoreApplication::processEvents();
  EXPECT_EQ(returns, 0);

  // The same writes on the user-interface thread itself, where they would
  // otherwise run at once, are dropped too.
  sink->post_log("late on the window's thread", LogTag::black);
  sink->return_start_button();
  EXPECT_EQ(returns, 0);
}

// Scan control with these panes and a start button, the scan on the
// simulated game.
class ScanWithPanes : public Panes, protected veltrane::testing::SharedGame {
 protected:
  ScanWithPanes() {
    weapons->set({weapon("A", "6星", "攻击力提升")});
    button.setText(QStringLiteral("▶ 开始自动扫描"));
    panes->set_start_button_return([this] {
      text_at_return = text_of(panes->log_area());
      button.setEnabled(true);
      button.setText(QStringLiteral("▶ 开始自动扫描"));
    });
    ScanControlHooks hooks{.clear_panes = [this] { panes->clear(); },
                           .show_scanning =
                               [this] {
                                 button.setEnabled(false);
                                 button.setText(QStringLiteral("正在扫描..."));
                               },
                           .boxes = &boxes};
    control = std::make_unique<ScanControl>(config, dir / "Jiucuo.json", services(panes->sink()), hooks);
  }

  veltrane::testing::RecordingBoxes boxes;
  QPushButton button{&window};
  std::string text_at_return;
  std::unique_ptr<ScanControl> control;
};

TEST_F(ScanWithPanes, StopKeyLineAndEveryScanLineAreInThePaneBeforeTheButtonReturns) {
  panes->sink()->post_log("old scan", LogTag::black);
  panes->sink()->add_to_lock_list({weapon("Old", "5星", "X")}, "9-9");
  game->items.assign(3, veltrane::testing::Item{true, {"攻击力提升"}, false});

  // The key listener types b while the worker waits after its second click.
  int opened = 0;
  clock->after_wait = [&](double s) {
    if (s == 0.2 && ++opened == 2) std::thread([&] { control->on_press({"b"}); }).join();
  };
  ASSERT_TRUE(control->start_scan());
  EXPECT_FALSE(button.isEnabled());
  EXPECT_EQ(button.text().toStdString(), "正在扫描...");
  ASSERT_TRUE(wait_until([&] { return button.isEnabled(); }));

  // The stop ends the second cell's wait, and that cell's panel is not read.
  const std::string expected =
      "[系统] 扫描启动，按 'B' 键停止\n"
      "--- 检查: 1-1 ---\n识别结果: 攻击力提升\n检测到毕业基质！\n-> 已执行锁定指令\n"
      "--- 检查: 1-2 ---\n[停止] 任务已中止\n"
      "[统计] 未读取的格子：1-2，以及 1-3 起尚未扫描的格子；请从 1-2 起重新扫描\n"
      "[统计] 读取 1 个，锁定 1 个，原已锁定 0 个，锁定未确认 0 个，未读取 0 个\n";
  EXPECT_EQ(text_at_return, expected);
  EXPECT_EQ(text_of(panes->log_area()), expected);
  EXPECT_EQ(text_of(panes->lock_list_area()), "A  攻击力提升 坐标1-1\n");
  EXPECT_EQ(button.text().toStdString(), "▶ 开始自动扫描");
  EXPECT_FALSE(control->is_running());
}

TEST_F(ScanWithPanes, RefusedStartsLeaveFilesAndPanesAlone) {
  panes->sink()->post_log("last scan", LogTag::black);
  std::ofstream(dir / "config.json", std::ios::binary) << "{\"keep\": 1}";

  config.replace("matrix_size", nullptr);
  EXPECT_FALSE(control->start_scan());
  EXPECT_EQ(boxes.boxes, (std::vector<veltrane::testing::RecordedBox>{{BoxKind::warning, "提示", "首次运行请完成配置"}}));
  std::stringstream saved;
  saved << std::ifstream(dir / "config.json", std::ios::binary).rdbuf();
  EXPECT_EQ(saved.str(), "{\"keep\": 1}");

  config.replace("matrix_size", {40, 40});
  std::ofstream(dir / "Jiucuo.json", std::ios::binary) << "not json";
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(control->start_scan());
  ::testing::internal::GetCapturedStderr();

  QCoreApplication::processEvents();
  EXPECT_EQ(text_of(panes->log_area()), "last scan\n");
  EXPECT_TRUE(button.isEnabled());
  EXPECT_FALSE(control->is_running());
}

}  // namespace
}  // namespace veltrane::ui
