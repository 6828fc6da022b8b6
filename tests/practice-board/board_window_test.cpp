// The practice board's window on a clock of the test's own: what its frames
// show while it stutters, and what its state file says about the input it
// got and what it did to itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QThread>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "tools/practice-board/board_model.hpp"
#include "tools/practice-board/board_window.hpp"

namespace {

using board::BoardModel;
using board::BoardWindow;
using board::Item;
using board::Stutter;

TEST(Stutter, ReadsMsSlashPeriodAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<std::pair<int, int>> parsed;
  };
  const Case cases[] = {
      {"45/75", std::pair{45, 75}},  {"1/2", std::pair{1, 2}},      {"59999/60000", std::pair{59999, 60000}},
      {"", std::nullopt},            {"45", std::nullopt},          {"75/45", std::nullopt},
      {"45/45", std::nullopt},       {"0/75", std::nullopt},        {"-5/75", std::nullopt},
      {"45/75/1", std::nullopt},     {"a/75", std::nullopt},        {"45/60001", std::nullopt},
      {" 45/75", std::nullopt},      {"45/", std::nullopt},         {"4.5/75", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto stutter = board::parse_stutter(c.text);
    ASSERT_EQ(stutter.has_value(), c.parsed.has_value()) << "\"" << c.text << "\"";
    if (!stutter) continue;
    EXPECT_EQ(stutter->stall_ms, c.parsed->first) << c.text;
    EXPECT_EQ(stutter->period_ms, c.parsed->second) << c.text;
    EXPECT_TRUE(stutter->on());
  }
}

// The stall is the last MS of each period counted from the epoch, before the
// epoch too; a frame held back is drawn the moment the stall ends.
TEST(Stutter, HoldsFramesForTheLastMsOfEveryPeriod) {
  const Stutter s{45, 75, 1000};
  struct Case {
    std::int64_t now;
    bool stalled;
    std::int64_t next_frame;
  };
  const Case cases[] = {
      {1000, false, 1000}, {1029, false, 1029}, {1030, true, 1075}, {1074, true, 1075}, {1075, false, 1075},
      {1105, true, 1150},  {999, true, 1000},   {955, true, 1000},  {950, false, 950},  {925, false, 925},
      {1000 + 75 * 400 + 44, true, 1000 + 75 * 401},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.stalled(c.now), c.stalled) << c.now;
    EXPECT_EQ(s.next_frame_at(c.now), c.next_frame) << c.now;
  }
  const Stutter off;
  EXPECT_FALSE(off.stalled(1030));
  EXPECT_EQ(off.next_frame_at(1030), 1030);
}

// A window on the test's clock, shown offscreen; mouse events are sent to it
// directly, and its frames are drawn when the test asks (as its timers do).
struct TestBoard {
  std::int64_t* clock;
  std::unique_ptr<BoardWindow> window;

  TestBoard(std::int64_t* now, board::WindowOptions options, std::vector<Item> items, int width = 1280,
            int height = 720)
      : clock(now) {
    options.clock = [now] { return *now; };
    window = std::make_unique<BoardWindow>(BoardModel(board::geometry_for(width, height), std::move(items)),
                                           std::move(options));
    window->show();
  }

  // A press, a release, or (with the left button held) a move.
  void mouse(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF at(x, y);
    const bool move = type == QEvent::MouseMove;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    QMouseEvent event(type, at, window->mapToGlobal(at), move ? Qt::NoButton : button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &event);
  }
  void click(int x, int y) {
    mouse(QEvent::MouseButtonPress, x, y);
    mouse(QEvent::MouseButtonRelease, x, y);
  }
};

std::vector<Item> two_items() {
  Item a;
  a.lines = {"攻击力提升 +15%", "暴击率提升 +8%"};
  Item b;
  b.lines = {"生命值提升 +600", "治疗效率提升 +11%"};
  b.locked = true;
  return {a, b};
}

// Two boards on one clock, one stuttering and one smooth, get the same clicks;
// the test reads what each paints (as a capture does) every 4 ms.
// Whenever the stuttering one may draw, it shows exactly what the smooth one
// shows (the fade has gone on meanwhile: it jumps); through each stall it shows
// the frame drawn last before it, the selection, the panel and the lock icon
// included, also when a click or a lock click comes in the stall.
TEST(StutteringBoard, ShowsItsLastFrameThroughEachStallAndJumpsOnAfter) {
  std::int64_t now = 0;
  board::WindowOptions smooth_options;
  smooth_options.panel_fade_ms = 300;
  board::WindowOptions stutter_options = smooth_options;
  stutter_options.stutter = Stutter{45, 75, 0};
  // The smallest board: each step paints both.
  TestBoard smooth(&now, smooth_options, two_items(), 640, 360);
  TestBoard stuttering(&now, stutter_options, two_items(), 640, 360);
  const auto g = board::geometry_for(640, 360);

  // What both get, by the time (all but the first land in a stall).
  struct Action {
    std::int64_t at;
    std::function<void(TestBoard&)> act;
  };
  const std::vector<Action> actions = {
      {10, [&](TestBoard& b) { b.click(g.first_x, g.first_y); }},             // open item 1, fading in
      {440, [&](TestBoard& b) { b.click(g.first_x + g.pitch, g.first_y); }},  // open item 2 in a stall
      {1040, [&](TestBoard& b) { b.click(g.lock_x(), g.lock_y()); }},         // unlock it in a stall
      {1260, [&](TestBoard& b) {                                              // drag in a stall
         b.mouse(QEvent::MouseButtonPress, g.first_x, g.first_y + g.pitch);
         b.mouse(QEvent::MouseMove, g.first_x, g.first_y);
       }},
  };
  std::size_t next_action = 0;
  int stalls_seen = 0, jumps_seen = 0, held_changes = 0;
  QImage held;  // the stuttering board's frame as the current stall began
  bool in_stall = false;
  for (now = 0; now <= 1400; now += 4) {
    while (next_action < actions.size() && actions[next_action].at <= now) {
      actions[next_action].act(smooth);
      actions[next_action].act(stuttering);
      ++next_action;
    }
    smooth.window->draw_frame();
    stuttering.window->draw_frame();
    // What each window paints when asked now.
    const QImage shown = stuttering.window->grab().toImage();
    const QImage smooth_shown = smooth.window->grab().toImage();
    const bool stalled = stutter_options.stutter.stalled(now);
    if (stalled) {
      if (!in_stall) {
        held = shown;
        ++stalls_seen;
      }
      ASSERT_TRUE(shown == held) << "the picture changed in a stall at " << now;
      held_changes += smooth_shown != held;
    } else {
      ASSERT_TRUE(shown == smooth_shown) << "a drawn frame differs at " << now;
      if (in_stall && shown != held) ++jumps_seen;
    }
    in_stall = stalled;
  }
  EXPECT_EQ(next_action, actions.size());
  EXPECT_GE(stalls_seen, 18);
  // The fades and the clicks in stalls made the smooth board change while the
  // stuttering one held still, and each showed after its stall.
  EXPECT_GT(held_changes, 20);
  EXPECT_GE(jumps_seen, 6);
  EXPECT_FALSE(stuttering.window->model().items()[1].locked) << "the lock click counted though not shown at once";
  EXPECT_EQ(stuttering.window->model().scroll(), g.pitch);
}

// A frame drawn just before a stall and painted only in it (the machine was
// busy) shows when the stall ends, not in it.
TEST(StutteringBoard, AFrameDrawnBeforeAStallButPaintedInItWaitsForItsEnd) {
  std::int64_t now = 0;
  board::WindowOptions options;
  options.stutter = Stutter{45, 75, 0};
  TestBoard b(&now, options, two_items());
  const auto g = board::geometry_for(1280, 720);
  const QImage before = b.window->grab().toImage();
  now = 29;
  b.click(g.first_x, g.first_y);  // drawn at once: not stalled yet
  EXPECT_FALSE(b.window->frame() == before);
  now = 31;
  EXPECT_TRUE(b.window->grab().toImage() == before) << "painted in the stall";
  now = 75;
  EXPECT_TRUE(b.window->grab().toImage() == b.window->frame());
}

// Every press, release, wheel turn and key goes into the state, wherever it
// lands (on a gap between cells too); the input log is bounded, the counts
// are not.
TEST(StutteringBoard, StateCountsEveryInputAndTheStalls) {
  std::int64_t now = 5000;
  board::WindowOptions options;
  options.stutter = Stutter{45, 75, 1234};
  TestBoard b(&now, options, two_items());
  const auto g = board::geometry_for(1280, 720);
  b.click(g.grid.x + 1, g.grid.y + 1);  // a gap: no event of the board
  b.mouse(QEvent::MouseButtonPress, g.panel.x + 10, g.panel.y + 200, Qt::RightButton);
  b.mouse(QEvent::MouseButtonRelease, g.panel.x + 10, g.panel.y + 200, Qt::RightButton);
  QWheelEvent wheel(QPointF(30, 40), QPointF(30, 40), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(b.window.get(), &wheel);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QCoreApplication::sendEvent(b.window.get(), &key);

  const auto state = b.window->model().state_json("Endfield", {0, 0, 1280, 720}, options.stutter);
  EXPECT_TRUE(state["events"].empty());
  const auto& input = state["input"];
  EXPECT_EQ(input["presses"], 2);
  EXPECT_EQ(input["releases"], 2);
  EXPECT_EQ(input["wheels"], 1);
  EXPECT_EQ(input["keys"], 1);
  ASSERT_EQ(input["log"].size(), 6u);
  EXPECT_EQ(input["log"][0]["kind"], "press");
  EXPECT_EQ(input["log"][0]["x"], g.grid.x + 1);
  EXPECT_EQ(input["log"][0]["button"], 1);
  EXPECT_EQ(input["log"][2]["button"], 3);
  EXPECT_EQ(input["log"][4]["kind"], "wheel");
  EXPECT_EQ(input["log"][5]["kind"], "key");
  EXPECT_EQ(input["log"][0]["time_ms"], 5000);
  EXPECT_EQ(state["stutter"], nlohmann::ordered_json({{"stall_ms", 45}, {"period_ms", 75}, {"epoch_ms", 1234}}));
  EXPECT_FALSE(b.window->model().state_json("Endfield", {}).contains("stutter"));

  BoardModel model(board::geometry_for(1280, 720), {});
  for (std::size_t i = 0; i < BoardModel::kInputLogLimit + 5; ++i) model.note_input({0, "press", 1, 1, 1});
  const auto bounded = model.state_json("Endfield", {});
  EXPECT_EQ(bounded["input"]["presses"], BoardModel::kInputLogLimit + 5);
  EXPECT_EQ(bounded["input"]["log"].size(), BoardModel::kInputLogLimit);
}

// The window's own doings start with the first click on a cell, not with a
// click elsewhere, and are in the state with their time.
TEST(BoardKnobs, MoveAndMinimiseCountFromTheFirstCellClick) {
  std::int64_t now = 100;
  board::WindowOptions options;
  options.move_after_ms = 0;
  options.move_to = QPoint(50, 60);
  options.minimise_after_ms = 30;
  TestBoard b(&now, options, two_items());
  const auto g = board::geometry_for(1280, 720);
  const auto actions = [&] { return b.window->model().state_json("Endfield", {})["window_actions"]; };
  // Runs the window's timers until `done` holds or a while has passed.
  const auto settle = [](const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 3000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(5);
    }
  };

  b.click(g.panel.x + 10, g.panel.y + 200);  // beside the grid
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(actions().empty());
  EXPECT_FALSE(b.window->isMinimized());

  now = 200;
  b.click(g.first_x + 5 * g.pitch, g.first_y);  // an empty cell counts as a cell
  settle([&] { return actions().size() >= 2 && b.window->isMinimized(); });
  const auto done = actions();
  ASSERT_EQ(done.size(), 2u) << done.dump();
  EXPECT_EQ(done[0]["kind"], "move");
  EXPECT_EQ(done[0]["x"], 50);
  EXPECT_EQ(done[0]["y"], 60);
  EXPECT_EQ(done[1]["kind"], "minimise");
  EXPECT_EQ(b.window->pos(), QPoint(50, 60));
  EXPECT_TRUE(b.window->isMinimized());
  EXPECT_EQ(b.window->model().first_cell_click_ms(), 200);
}

}  // namespace
