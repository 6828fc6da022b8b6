// The X11 backend against real windows on an Xvfb server of the test's own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/platform.hpp"
#include "platform/x11/x11_backend.hpp"
#include "tests/platform/x11_test_display.hpp"

#include <X11/extensions/Xrandr.h>

namespace veltrane {
namespace {

using test::pattern_mismatches;
using test::TestDisplay;
using test::TestWindow;
using test::Xvfb;
using namespace std::chrono_literals;

class X11Platform : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) wm_.emplace(server_);
  }
  bool managed() const { return GetParam(); }

  Xvfb server_{1280, 1024};
  std::optional<test::WindowManager> wm_;
};

INSTANTIATE_TEST_SUITE_P(WindowManager, X11Platform, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

TEST_P(X11Platform, FindsTheGameWindowByExactTitleEndfieldFirst) {
  struct Case {
    const char* what;
    std::vector<TestWindow::Options> windows;
    int expected;  // index into windows, -1 for none
  };
  const std::vector<Case> cases = {
      {"none at all", {}, -1},
      {"only near misses", {{.title = "endfield"}, {.title = "Endfield 2"}, {.title = "终末地 "}}, -1},
      {"the Chinese title", {{.title = "Other"}, {.title = "终末地"}}, 1},
      {"the Chinese title in WM_NAME only", {{.title = "终末地", .wm_name_only = true}}, 0},
      {"both titles: Endfield wins", {{.title = "终末地", .x = 400}, {.title = "Endfield", .x = 10}}, 1},
      {"both titles, Endfield made first", {{.title = "Endfield", .x = 10}, {.title = "终末地", .x = 400}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<TestWindow>> windows;
    for (const auto& o : c.windows) windows.push_back(std::make_unique<TestWindow>(server_, o));
    auto access = x11::make_window_access(server_.name());
    const auto found = access->find_game_window();
    const auto origin = access->game_origin();
    if (c.expected < 0) {
      EXPECT_FALSE(found);
      EXPECT_FALSE(origin);
      EXPECT_TRUE(access->capture_window(found).empty());
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(found->value, windows[std::size_t(c.expected)]->id());
      ASSERT_TRUE(origin);
      if (!managed()) {
        EXPECT_EQ(origin->x, c.windows[std::size_t(c.expected)].x);
      }
      EXPECT_FALSE(access->capture_window(found).empty());
    }
  }
}

TEST_P(X11Platform, OriginFollowsTheWindowAndMatchesItsClientArea) {
  TestWindow window(server_, {.title = "终末地", .x = 123, .y = 45});
  auto access = x11::make_window_access(server_.name());
  const auto first = access->game_origin();
  ASSERT_TRUE(first);
  if (!managed()) {
    EXPECT_EQ(*first, (ScreenPoint{123, 45}));
  }

  TestDisplay td(server_);
  XMoveWindow(td.d, window.id(), 300, 200);
  XSync(td.d, False);
  // Under a window manager the move is carried out by it; wait for the result.
  ASSERT_TRUE(window.process().wait_line("moved ", 2s));
  std::optional<ScreenPoint> second;
  for (int i = 0; i < 50 && (!second || *second == *first); ++i) {
    std::this_thread::sleep_for(20ms);
    second = access->game_origin();
  }
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  // Whatever frame the manager adds, the origin is where client pixel (0, 0) is.
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(td.d, window.id(), DefaultRootWindow(td.d), 0, 0, &rx, &ry, &child);
  EXPECT_EQ(*second, (ScreenPoint{rx, ry}));
}

TEST_P(X11Platform, CaptureIsTheClientAreaEvenCoveredOrOffScreen) {
  TestWindow game(server_, {.title = "Endfield", .x = 100, .y = 100, .width = 400, .height = 300});
  auto access = x11::make_window_access(server_.name());
  const auto handle = access->find_game_window();
  ASSERT_TRUE(handle);

  auto shot = access->capture_window(handle);
  ASSERT_EQ(shot.rows, 300);
  ASSERT_EQ(shot.cols, 400);
  ASSERT_EQ(shot.type(), CV_8UC3);
  EXPECT_EQ(pattern_mismatches(shot), 0);

  {
    // Another window over the middle of the game window.
    TestWindow cover(server_, {.title = "cover", .x = 200, .y = 150, .width = 200, .height = 150, .solid = "ff00ff"});
    shot = access->capture_window(handle);
    ASSERT_EQ(shot.size(), cv::Size(400, 300));
    EXPECT_EQ(pattern_mismatches(shot), 0) << "covered";
  }

  TestDisplay td(server_);
  for (const auto& [x, y] : {std::pair{-150, 50}, std::pair{1280 - 100, 1024 - 60}}) {
    XMoveWindow(td.d, game.id(), x, y);
    XSync(td.d, False);
    game.process().wait_line("moved ", 2s);
    std::this_thread::sleep_for(50ms);
    shot = access->capture_window(handle);
    ASSERT_EQ(shot.size(), cv::Size(400, 300));
    EXPECT_EQ(pattern_mismatches(shot), 0) << "partly off-screen at " << x << "," << y;
  }

  // A resize gives the window a new buffer; the capture follows it.
  XResizeWindow(td.d, game.id(), 520, 240);
  XMoveWindow(td.d, game.id(), 10, 10);
  XSync(td.d, False);
  ASSERT_TRUE(game.process().wait_line("size 520 240", 2s));
  std::this_thread::sleep_for(100ms);
  shot = access->capture_window(handle);
  ASSERT_EQ(shot.size(), cv::Size(520, 240));
  EXPECT_EQ(pattern_mismatches(shot), 0) << "after resize";
}

TEST_P(X11Platform, CaptureOfAGoneWindowIsEmpty) {
  auto access = x11::make_window_access(server_.name());
  std::optional<WindowHandle> handle;
  {
    TestWindow game(server_, {.title = "Endfield"});
    handle = access->find_game_window();
    ASSERT_TRUE(handle);
    ASSERT_FALSE(access->capture_window(handle).empty());
  }  // the window's process ends here
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(access->capture_window(handle).empty());
  EXPECT_FALSE(access->find_game_window());
  EXPECT_FALSE(access->game_origin());
  EXPECT_TRUE(access->capture_window(std::nullopt).empty());
  EXPECT_TRUE(access->capture_window(WindowHandle{0x7fffff}).empty());
  // The connection is still sound afterwards.
  TestWindow again(server_, {.title = "Endfield", .width = 64, .height = 32});
  EXPECT_EQ(access->capture_window(access->find_game_window()).size(), cv::Size(64, 32));
}

TEST_P(X11Platform, ClickLandsAtTheWindowPointAndDragHoldsTheButton) {
  TestWindow game(server_, {.title = "Endfield", .x = 200, .y = 150, .width = 400, .height = 300});
  auto access = x11::make_window_access(server_.name());
  auto mouse = x11::make_mouse(server_.name());
  const auto origin = access->game_origin();
  ASSERT_TRUE(origin);

  mouse->move_to(origin->x + 37, origin->y + 21);
  mouse->press_left();
  mouse->release_left();
  EXPECT_EQ(game.process().wait_line("press "), "press 37 21");
  EXPECT_EQ(game.process().wait_line("release "), "release 37 21");

  // A drag as the scan makes it: press, sixteen moves, release.
  game.process().drain(50ms);
  mouse->move_to(origin->x + 100, origin->y + 250);
  mouse->press_left();
  for (int i = 1; i <= 16; ++i) mouse->move_to(origin->x + 100, origin->y + 250 - i * 10);
  mouse->release_left();
  std::vector<std::string> lines;
  for (auto line = game.process().wait_line(""); line; line = game.process().wait_line("", 500ms)) {
    lines.push_back(*line);
    if (line->rfind("release", 0) == 0) break;
  }
  std::vector<std::string> held;
  for (const auto& l : lines) {
    if (l.rfind("motion", 0) == 0 && l.find("held") != std::string::npos) held.push_back(l);
  }
  ASSERT_EQ(held.size(), 16u);
  EXPECT_EQ(held.back(), "motion 100 90 held");
  EXPECT_EQ(lines.back(), "release 100 90");

  TestDisplay td(server_);
  mouse->move_to(500, 400);
  mouse->move_by(50, 50);
  EXPECT_EQ(td.pointer(), (ScreenPoint{550, 450}));
  mouse->move_by(-80, 10);
  EXPECT_EQ(td.pointer(), (ScreenPoint{470, 460}));
}

// Collects what the listener reports.
struct Presses {
  void add(const TypedKey& p) {
    std::lock_guard lock(m);
    typed.push_back(p.typed);
    cv.notify_all();
  }
  std::optional<std::string> next(std::chrono::milliseconds timeout = 3s) {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, timeout, [&] { return !typed.empty(); })) return std::nullopt;
    auto t = typed.front();
    typed.pop_front();
    return t;
  }
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::string> typed;
};

TEST_P(X11Platform, ListenerTypesKeysOfOtherProcessesAndLetsThemThrough) {
  TestWindow focused(server_, {.title = "editor", .x = 0, .y = 0, .width = 200, .height = 100});
  {
    TestDisplay td(server_);
    XSetInputFocus(td.d, focused.id(), RevertToParent, CurrentTime);
    XSync(td.d, False);
  }
  Presses presses;
  auto listener = x11::make_key_listener(server_.name());
  ASSERT_TRUE(listener->start([&](const TypedKey& p) { presses.add(p); }));
  EXPECT_FALSE(listener->start([](const TypedKey&) {})) << "a listener starts once";

  struct Case {
    std::vector<std::string> keys;  // xdotool key arguments, one press each
    std::vector<std::string> typed;
    std::string seen_by_window;
  };
  const std::vector<Case> cases = {
      {{"b"}, {"b"}, "key b"},
      {{"shift+b"}, {"", "B"}, "key B"},
      {{"Caps_Lock", "b", "Caps_Lock"}, {"", "B", ""}, "key B"},
      {{"shift+1"}, {"", "!"}, "key !"},
      {{"F5"}, {""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.front());
    std::vector<std::string> argv{"xdotool", "key", "--delay", "20"};
    argv.insert(argv.end(), c.keys.begin(), c.keys.end());
    ASSERT_EQ(test::run_on(server_, argv), 0);
    for (const auto& want : c.typed) EXPECT_EQ(presses.next(), want);
    if (!c.seen_by_window.empty()) {
      // Modifier presses reach the window too, typing nothing.
      auto seen = focused.process().wait_line("key ", 2s);
      while (seen == "key ") seen = focused.process().wait_line("key ", 2s);
      EXPECT_EQ(seen, c.seen_by_window);
    }
  }
  // A quick burst keeps its order and its characters.
  ASSERT_EQ(test::run_on(server_, {"xdotool", "type", "--delay", "0", "bBbB"}), 0);
  std::string burst;
  for (int i = 0; i < 8; ++i) {
    const auto t = presses.next();
    if (!t) break;
    burst += *t;
  }
  EXPECT_EQ(burst, "bBbB");
}

TEST(X11Listener, DestroyingAStartedListenerReturnsPromptly) {
  Xvfb server;
  auto listener = x11::make_key_listener(server.name());
  ASSERT_TRUE(listener->start([](const TypedKey&) {}));
  const auto before = std::chrono::steady_clock::now();
  listener.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

TEST(X11Listener, ARunningListenerDoesNotKeepTheProcessAlive) {
  Xvfb server;
  EXPECT_EXIT(
      {
        auto* listener = x11::make_key_listener(server.name()).release();  // never destroyed
        if (!listener->start([](const TypedKey&) {})) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(X11Listener, StartFailsWithoutAServer) {
  auto listener = x11::make_key_listener(":987");
  EXPECT_FALSE(listener->start([](const TypedKey&) {}));
  EXPECT_THROW(x11::make_window_access(":987"), PlatformError);
  EXPECT_THROW(x11::make_mouse(":987"), PlatformError);
}

TEST(X11Services, TheFactoryConnectsToTheDisplayOfTheEnvironment) {
  Xvfb server(800, 600);
  const char* saved = std::getenv("DISPLAY");
  const std::string previous = saved ? saved : "";
  setenv("DISPLAY", server.name().c_str(), 1);
  auto services = make_platform_services();
  ASSERT_TRUE(services.windows && services.mouse && services.keys && services.process && services.monitors);
  EXPECT_EQ(services.monitors->virtual_screen(), (ScreenRect{0, 0, 800, 600}));
  EXPECT_TRUE(services.process->is_admin()) << "X11 has no elevation to ask for";
  EXPECT_FALSE(services.windows->find_game_window());

  setenv("DISPLAY", ":987", 1);
  EXPECT_THROW(make_platform_services(), PlatformError);
  if (saved) {
    setenv("DISPLAY", previous.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

TEST(X11Monitors, VirtualScreenAndPrimaryWithAMonitorLeftOfThePrimary) {
  Xvfb server(3200, 1200);
  auto monitors = x11::make_monitor_geometry(server.name());
  EXPECT_EQ(monitors->virtual_screen(), (ScreenRect{0, 0, 3200, 1200}));

  TestDisplay td(server);
  const Window root = DefaultRootWindow(td.d);
  // Without a primary monitor, the virtual screen stands for it.
  XRRSetOutputPrimary(td.d, root, None);
  XSync(td.d, False);
  EXPECT_EQ(monitors->primary_monitor(), (ScreenRect{0, 0, 3200, 1200}));

  auto set_monitor = [&](const char* name, int x, int y, int w, int h, bool primary) {
    XRRMonitorInfo info{};
    info.name = XInternAtom(td.d, name, False);
    info.primary = primary;
    info.x = x;
    info.y = y;
    info.width = w;
    info.height = h;
    info.mwidth = w / 4;
    info.mheight = h / 4;
    XRRSetMonitor(td.d, root, &info);
  };
  set_monitor("LEFT", 0, 200, 1280, 1000, false);
  set_monitor("MAIN", 1280, 0, 1920, 1200, true);
  XSync(td.d, False);
  EXPECT_EQ(monitors->primary_monitor(), (ScreenRect{1280, 0, 1920, 1200}));
  EXPECT_EQ(monitors->virtual_screen(), (ScreenRect{0, 0, 3200, 1200}));
}

}  // namespace
}  // namespace veltrane
