// Captures of the game window in situations a desktop makes all the time: the
// window covered when it is found, closed and started again under the same
// window id, and the failures, each of which says why in the program's log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "platform/x11/x11_backend.hpp"
#include "util/log.hpp"
#include "tests/platform/x11_test_display.hpp"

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
