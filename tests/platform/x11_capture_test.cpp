// Captures of the game window in situations a desktop makes all the time: the
// window covered when it is found, closed and started again under the same
// window id, and the failures, each of which says why in the program's log;
// and the captures of a few areas that fast mode watches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <opencv2/core.hpp>
#include <sstream>

#include "platform/x11/x11_backend.hpp"
#include "util/log.hpp"
#include "tests/platform/x11_test_display.hpp"

// Xlib last: its macros clash with names above.
#include <X11/Xutil.h>

namespace veltrane {
namespace {

using test::colour_mismatches;
using test::pattern_mismatches;
using test::TestDisplay;
using test::TestWindow;
using test::Xvfb;
using namespace std::chrono_literals;

// The program's log, written to a file of the test's own.
class LogFile {
 public:
  LogFile() : path_(std::filesystem::temp_directory_path() / ("veltrane-x11-log-" + std::to_string(getpid()))) {
    std::filesystem::remove(path_);
    log::open_file(path_);
  }
  ~LogFile() {
    log::close_file();
    std::filesystem::remove(path_);
  }
  // What was logged since the last call.
  std::string take() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }

 private:
  std::filesystem::path path_;
  std::size_t seen_ = 0;
};

// Draws over the whole of `window` from the test's own connection, as the
// game draws into its window: one colour, or the test pattern.
void draw(const TestDisplay& td, unsigned long window, int width, int height, std::optional<std::uint32_t> solid) {
  std::vector<std::uint32_t> pixels(std::size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[std::size_t(y) * width + x] = solid ? *solid : test::pattern_rgb(x, y);
  }
  XImage* image = XCreateImage(td.d, DefaultVisual(td.d, DefaultScreen(td.d)), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(pixels.data()), width, height, 32, width * 4);
  GC gc = XCreateGC(td.d, window, 0, nullptr);
  XPutImage(td.d, window, gc, image, 0, 0, 0, 0, width, height);
  XFreeGC(td.d, gc);
  image->data = nullptr;
  XDestroyImage(image);
  XSync(td.d, False);
}

// The pixels in which two pictures of one size differ.
int differing_pixels(const BgrImage& a, const BgrImage& b) {
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  cv::Mat any;
  cv::transform(diff, any, cv::Matx13f(1, 1, 1));
  return cv::countNonZero(any);
}

// Redirection copies the screen into the window's new buffer, so the parts
// another window covers hold that window until the game repaints them.
TEST(X11Capture, AWindowCoveredWhenFoundIsCapturedAsItDrawsItself) {
  struct Case {
    const char* what;
    bool window_manager;
    Xvfb::Options server;
  };
  const Case cases[] = {
      {"bare server", false, {}},
      {"openbox", true, {}},
      {"no Damage extension: a short wait instead", false, {.damage = false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Xvfb server(1280, 1024, c.server);
    std::optional<test::WindowManager> wm;
    if (c.window_manager) wm.emplace(server);
    TestWindow game(server, {.title = "Endfield", .x = 100, .y = 100, .width = 400, .height = 300});
    TestWindow cover(server, {.title = "cover", .x = 150, .y = 150, .width = 200, .height = 150, .solid = "ff00ff"});

    auto access = x11::make_window_access(server.name());
    const auto handle = access->find_game_window();
    ASSERT_TRUE(handle);
    const auto shot = access->capture_window(handle);
    ASSERT_EQ(shot.size(), cv::Size(400, 300));
    EXPECT_EQ(pattern_mismatches(shot), 0);
  }
}

// A game started again can get the window id of the one that was closed; the
// scan may still hold that id. Neither the old redirection nor anything else
// kept for the old window may stand for the new one.
TEST(X11Capture, AWindowStartedAgainUnderTheSameIdIsCapturedAfresh) {
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "openbox" : "bare server");
    Xvfb server;
    std::optional<test::WindowManager> wm;
    if (managed) wm.emplace(server);
    TestDisplay td(server);  // opened first, so the game's client slot is the one freed and taken again
    auto access = x11::make_window_access(server.name());

    std::optional<TestWindow> game;
    game.emplace(server, TestWindow::Options{.title = "Endfield", .width = 300, .height = 200});
    const auto first = access->find_game_window();
    ASSERT_TRUE(first);
    ASSERT_EQ(pattern_mismatches(access->capture_window(first)), 0);

    const unsigned long old_id = game->id();
    game.reset();
    ASSERT_TRUE(td.wait_gone(old_id));
    game.emplace(server, TestWindow::Options{.title = "Endfield", .width = 300, .height = 200, .solid = "00ff00"});
    ASSERT_EQ(game->id(), old_id) << "the server gave the new window another id; this case needs the old one";

    // With the handle kept from before, then with a new lookup.
    auto shot = access->capture_window(first);
    ASSERT_EQ(shot.size(), cv::Size(300, 200));
    EXPECT_EQ(colour_mismatches(shot, 0x00ff00), 0);
    const auto again = access->find_game_window();
    ASSERT_EQ(again, first);
    shot = access->capture_window(again);
    ASSERT_EQ(shot.size(), cv::Size(300, 200));
    EXPECT_EQ(colour_mismatches(shot, 0x00ff00), 0);
  }
}

// Every way a capture fails gives an empty image and a log line that says
// why; a window that does not repaint what was covered is not trusted.
TEST(X11Capture, EveryFailureIsEmptyAndLogsItsReason) {
  LogFile log_file;
  Xvfb server;
  TestDisplay td(server);
  auto access = x11::make_window_access(server.name());

  struct Case {
    const char* what;
    std::function<std::optional<WindowHandle>()> prepare;
    const char* reason;
  };
  std::optional<TestWindow> game;
  std::optional<TestWindow> cover;
  const std::vector<Case> cases = {
      {"no game window", [&] { return access->find_game_window(); }, "没有游戏窗口"},
      {"the window closed after it was found",
       [&] {
         game.emplace(server, TestWindow::Options{.title = "Endfield"});
         const auto handle = access->find_game_window();
         const auto id = game->id();
         game.reset();
         td.wait_gone(id);
         return handle;
       },
       "已不存在"},
      {"the window hidden",
       [&] {
         game.emplace(server, TestWindow::Options{.title = "Endfield"});
         XUnmapWindow(td.d, game->id());
         XSync(td.d, False);
         return access->find_game_window();
       },
       "没有显示"},
      {"a hung game that never repaints what was covered",
       [&] {
         game.emplace(server, TestWindow::Options{.title = "Endfield", .x = 500, .y = 500, .paint_once = true});
         cover.emplace(server, TestWindow::Options{.title = "cover", .x = 550, .y = 550, .solid = "0000ff"});
         return access->find_game_window();
       },
       "没有重绘"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log_file.take();
    const auto handle = c.prepare();
    EXPECT_TRUE(access->capture_window(handle).empty());
    EXPECT_NE(log_file.take().find(c.reason), std::string::npos) << "the log does not say " << c.reason;
    // A canvas of the window's size, so that only the areas would be read;
    // a failure leaves it as it was.
    BgrImage canvas(200, 320, CV_8UC3, cv::Scalar(1, 2, 3));
    const BgrImage kept = canvas.clone();
    EXPECT_FALSE(access->capture_areas(handle, {{10, 10, 50, 40}}, canvas));
    EXPECT_EQ(differing_pixels(canvas, kept), 0);
    EXPECT_NE(log_file.take().find(c.reason), std::string::npos) << "the area capture does not say " << c.reason;
    game.reset();
    cover.reset();
  }

  Xvfb without_composite(640, 480, {.composite = false});
  TestWindow plain(without_composite, {.title = "Endfield"});
  log_file.take();
  auto blind = x11::make_window_access(without_composite.name());
  EXPECT_NE(log_file.take().find("Composite"), std::string::npos) << "said when the backend is made";
  EXPECT_TRUE(blind->capture_window(blind->find_game_window()).empty());
  EXPECT_NE(log_file.take().find("Composite"), std::string::npos) << "and at every capture";
  BgrImage canvas;
  EXPECT_FALSE(blind->capture_areas(blind->find_game_window(), {{0, 0, 10, 10}}, canvas));
  EXPECT_NE(log_file.take().find("Composite"), std::string::npos) << "and at every area capture";
}

// Fast mode watches a few areas of a canvas that a whole capture filled. The
// game draws over the whole window between the two; the area capture must
// take the new pixels exactly inside the areas (clamped to the window) and
// leave every other pixel as the canvas had it: both the shared-memory reads
// and the plain ones.
TEST(X11CaptureAreas, OnlyTheAreasTakeTheWindowsNewPixels) {
  struct Server {
    const char* what;
    Xvfb::Options options;
  };
  const Server servers[] = {
      {"shared memory", {}},
      {"plain reads: the server cannot reach our shared memory", {.own_ipc_namespace = true}},
  };
  struct Case {
    const char* what;
    std::vector<ScreenRect> areas;
  };
  const int width = 400, height = 300;
  const std::vector<Case> cases = {
      {"one area inside", {{40, 30, 120, 90}}},
      {"a cell, a panel and a lock icon", {{20, 20, 60, 60}, {200, 40, 180, 200}, {340, 250, 40, 40}}},
      {"overlapping areas", {{50, 50, 100, 100}, {100, 100, 100, 100}}},
      {"partly left of and above the window", {{-50, -30, 120, 80}}},
      {"partly right of and below the window", {{350, 250, 100, 100}}},
      {"one pixel at each corner", {{0, 0, 1, 1}, {399, 0, 1, 1}, {0, 299, 1, 1}, {399, 299, 1, 1}}},
      {"wholly outside, or empty", {{400, 0, 20, 20}, {-30, 10, 30, 10}, {10, 10, 0, 5}, {20, 20, 10, -5}}},
      {"the whole window and more", {{-10, -10, 420, 320}}},
  };
  for (const auto& server_case : servers) {
    SCOPED_TRACE(server_case.what);
    if (server_case.options.own_ipc_namespace && test::run_local({"unshare", "--ipc", "true"}) != 0) {
      std::printf("skipped: %s (no IPC namespaces here)\n", server_case.what);
      continue;
    }
    Xvfb server(1280, 1024, server_case.options);
    TestWindow game(server, {.title = "Endfield", .x = 100, .y = 100, .width = width, .height = height});
    TestDisplay td(server);
    auto access = x11::make_window_access(server.name());
    const auto handle = access->find_game_window();
    ASSERT_TRUE(handle);
    std::uint32_t colour = 0x204060;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      draw(td, game.id(), width, height, colour);
      BgrImage canvas = access->capture_window(handle);
      ASSERT_EQ(colour_mismatches(canvas, colour), 0);
      const BgrImage before = canvas.clone();
      draw(td, game.id(), width, height, std::nullopt);

      ASSERT_TRUE(access->capture_areas(handle, c.areas, canvas));
      const BgrImage now = access->capture_window(handle);
      ASSERT_EQ(pattern_mismatches(now), 0) << "the window changed everywhere";
      cv::Mat inside = cv::Mat::zeros(height, width, CV_8UC1);
      for (const ScreenRect& a : c.areas) {
        inside(cv::Rect(a.left, a.top, a.width, a.height) & cv::Rect(0, 0, width, height)) = 255;
      }
      BgrImage expected = before.clone();
      now.copyTo(expected, inside);
      ASSERT_EQ(canvas.size(), cv::Size(width, height));
      EXPECT_EQ(differing_pixels(canvas, expected), 0);
      colour += 0x010101;
    }
  }
}

// A canvas that cannot be a capture of the window as it is now is replaced by
// a whole capture, whatever the areas.
TEST(X11CaptureAreas, ACanvasOfAnotherShapeIsReplacedByAWholeCapture) {
  Xvfb server;
  TestWindow game(server, {.title = "Endfield", .width = 400, .height = 300});
  TestDisplay td(server);
  auto access = x11::make_window_access(server.name());
  const auto handle = access->find_game_window();
  ASSERT_TRUE(handle);
  struct Case {
    const char* what;
    BgrImage canvas;
  };
  const Case cases[] = {
      {"empty", BgrImage()},
      {"rows and columns swapped", BgrImage(400, 300, CV_8UC3, cv::Scalar(1, 2, 3))},
      {"one channel", BgrImage(300, 400, CV_8UC1, cv::Scalar(7))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BgrImage canvas = c.canvas.clone();
    ASSERT_TRUE(access->capture_areas(handle, {{10, 10, 20, 20}}, canvas));
    ASSERT_EQ(canvas.size(), cv::Size(400, 300));
    ASSERT_EQ(canvas.type(), CV_8UC3);
    EXPECT_EQ(pattern_mismatches(canvas), 0);
  }

  // The game's window resized: the canvas taken before is of the old size.
  BgrImage canvas = access->capture_window(handle);
  XResizeWindow(td.d, game.id(), 520, 240);
  XSync(td.d, False);
  ASSERT_TRUE(game.process().wait_line("size 520 240", 2s));
  ASSERT_TRUE(access->capture_areas(handle, {{10, 10, 20, 20}}, canvas));
  ASSERT_EQ(canvas.size(), cv::Size(520, 240));
  EXPECT_EQ(pattern_mismatches(canvas), 0);
}

// A game started again under the old window id at the same size: a canvas of
// the old window's is no picture of the new one, also outside the areas.
TEST(X11CaptureAreas, ACanvasOfAWindowClosedSinceIsReplacedByAWholeCapture) {
  Xvfb server;
  TestDisplay td(server);  // opened first, so the game's client slot is the one freed and taken again
  auto access = x11::make_window_access(server.name());
  std::optional<TestWindow> game;
  game.emplace(server, TestWindow::Options{.title = "Endfield", .width = 300, .height = 200});
  const auto handle = access->find_game_window();
  ASSERT_TRUE(handle);
  BgrImage canvas = access->capture_window(handle);
  ASSERT_EQ(pattern_mismatches(canvas), 0);

  const unsigned long old_id = game->id();
  game.reset();
  ASSERT_TRUE(td.wait_gone(old_id));
  game.emplace(server, TestWindow::Options{.title = "Endfield", .width = 300, .height = 200, .solid = "00ff00"});
  ASSERT_EQ(game->id(), old_id) << "the server gave the new window another id; this case needs the old one";

  ASSERT_TRUE(access->capture_areas(handle, {{10, 10, 20, 20}}, canvas));
  ASSERT_EQ(canvas.size(), cv::Size(300, 200));
  EXPECT_EQ(colour_mismatches(canvas, 0x00ff00), 0);
}

// Between two polls of fast mode the window is hidden or closed: the area
// capture fails and says why, as the whole capture does.
TEST(X11CaptureAreas, AWindowHiddenOrClosedBetweenPollsFailsAndSaysWhy) {
  LogFile log_file;
  Xvfb server;
  TestDisplay td(server);
  auto access = x11::make_window_access(server.name());
  struct Case {
    const char* what;
    std::function<void(std::optional<TestWindow>&)> act;
    const char* reason;
  };
  const Case cases[] = {
      {"hidden",
       [&](std::optional<TestWindow>& game) {
         XUnmapWindow(td.d, game->id());
         XSync(td.d, False);
       },
       "没有显示"},
      {"closed",
       [&](std::optional<TestWindow>& game) {
         const auto id = game->id();
         game.reset();
         td.wait_gone(id);
       },
       "已不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<TestWindow> game;
    game.emplace(server, TestWindow::Options{.title = "Endfield"});
    const auto handle = access->find_game_window();
    BgrImage canvas = access->capture_window(handle);
    ASSERT_TRUE(access->capture_areas(handle, {{10, 10, 50, 40}}, canvas));
    c.act(game);
    log_file.take();
    EXPECT_FALSE(access->capture_areas(handle, {{10, 10, 50, 40}}, canvas));
    EXPECT_NE(log_file.take().find(c.reason), std::string::npos) << "the log does not say " << c.reason;
  }
}

// A server that cannot reach our shared memory (it runs in an IPC namespace of
// its own, as for a sandboxed program) refuses XShmAttach: the capture reads
// the plain way instead, now and later.
TEST(X11Capture, SharedMemoryRefusedByTheServerFallsBackToPlainReads) {
  if (test::run_local({"unshare", "--ipc", "true"}) != 0) GTEST_SKIP() << "no IPC namespaces here";
  LogFile log_file;
  Xvfb server(1280, 1024, {.own_ipc_namespace = true});
  TestWindow game(server, {.title = "Endfield", .width = 640, .height = 360});
  auto access = x11::make_window_access(server.name());
  const auto handle = access->find_game_window();
  for (int i = 0; i < 2; ++i) {
    const auto shot = access->capture_window(handle);
    ASSERT_EQ(shot.size(), cv::Size(640, 360));
    EXPECT_EQ(pattern_mismatches(shot), 0);
  }
  EXPECT_NE(log_file.take().find("MIT-SHM"), std::string::npos) << "the fallback is noted";
}

}  // namespace
}  // namespace veltrane
