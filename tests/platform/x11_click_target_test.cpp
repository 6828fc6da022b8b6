// What a click at a point would reach, asked of the X11 backend with real
// windows on an Xvfb of the test's own, with and without a window manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "platform/x11/x11_backend.hpp"
#include "tests/platform/x11_test_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace veltrane {
namespace {

using test::TestDisplay;
using test::TestWindow;
using test::Xvfb;
using Kind = ClickTarget::Kind;
using namespace std::chrono_literals;

const char* name_of(Kind k) {
  switch (k) {
    case Kind::game: return "game";
    case Kind::covered: return "covered";
    case Kind::minimised: return "minimised";
    case Kind::outside: return "outside";
    case Kind::no_game: return "no_game";
    case Kind::unknown: return "unknown";
  }
  return "?";
}

// A window of the test's own process, made on the test's connection: as the
// program's own windows are (with _NET_WM_PID), or an override-redirect
// popup, or one that lets clicks through (an empty input shape).
struct OwnWindow {
  struct Options {
    int x = 0, y = 0, width = 100, height = 100;
    std::string title;  // none when empty
    bool with_pid = true;
    bool override_redirect = false;
    bool click_through = false;
  };
  OwnWindow(TestDisplay& td, const Options& o) : d(td.d) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = o.override_redirect;
    attrs.background_pixel = 0x336699;
    w = XCreateWindow(d, DefaultRootWindow(d), o.x, o.y, o.width, o.height, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = o.x;
    hints.y = o.y;
    hints.width = o.width;
    hints.height = o.height;
    XSetWMNormalHints(d, w, &hints);
    if (!o.title.empty()) {
      XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(o.title.data()), int(o.title.size()));
    }
    if (o.with_pid) {
      const long pid = getpid();
      XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    if (o.click_through) {
      Region empty = XCreateRegion();
      XShapeCombineRegion(d, w, ShapeInput, 0, 0, empty, ShapeSet);
      XDestroyRegion(empty);
    }
    XMapRaised(d, w);
    XSync(d, False);
    for (int i = 0; i < 200; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) break;
      std::this_thread::sleep_for(10ms);
    }
  }
  ~OwnWindow() {
    XDestroyWindow(d, w);
    XSync(d, False);
  }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  // The window's top-left corner on the root window (inside a frame, if any).
  ScreenPoint at() const {
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y};
  }

  Display* d;
  Window w = None;
};

class X11ClickTarget : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) wm_.emplace(server_);
    access_ = x11::make_window_access(server_.name());
  }
  bool managed() const { return GetParam(); }

  // The answer for the point once it is `want` (a window manager acts in its
  // own time), or the last answer after two seconds.
  ClickTarget answer(std::optional<WindowHandle> game, ScreenPoint p, Kind want) {
    ClickTarget t;
    for (int i = 0; i < 100; ++i) {
      t = access_->target_at(game, p);
      if (t.kind == want) break;
      std::this_thread::sleep_for(20ms);
    }
    return t;
  }
  // The game's client origin once the window manager has placed it.
  ScreenPoint client_origin(unsigned long id) {
    TestDisplay td(server_);
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(td.d, id, DefaultRootWindow(td.d), 0, 0, &x, &y, &child);
    return {x, y};
  }

  Xvfb server_{1280, 1024};
  std::optional<test::WindowManager> wm_;
  std::unique_ptr<WindowAccess> access_;
};

INSTANTIATE_TEST_SUITE_P(WindowManager, X11ClickTarget, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

#define EXPECT_KIND(target, want) EXPECT_STREQ(name_of((target).kind), name_of(want))

TEST_P(X11ClickTarget, TheGameIsTheTargetOnlyInsideItsClientArea) {
  TestWindow game(server_, {.title = "Endfield", .x = 100, .y = 100, .width = 400, .height = 300});
  const auto handle = access_->find_game_window();
  ASSERT_TRUE(handle);
  const ScreenPoint o = client_origin(game.id());
  struct Case {
    const char* what;
    ScreenPoint p;
    Kind want;
  };
  const Case cases[] = {
      {"the middle", {o.x + 200, o.y + 150}, Kind::game},
      {"the first pixel", {o.x, o.y}, Kind::game},
      {"the last pixel", {o.x + 399, o.y + 299}, Kind::game},
      {"just right of it", {o.x + 400, o.y + 150}, Kind::outside},
      {"just above it (a title bar under a window manager)", {o.x + 200, o.y - 2}, Kind::outside},
      {"the desktop far away", {1000, 900}, Kind::outside},
      {"off the screen", {-5, o.y + 10}, Kind::outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_KIND(access_->target_at(handle, c.p), c.want);
  }
  // No game: none found, or a window that is gone.
  EXPECT_KIND(access_->target_at(std::nullopt, {o.x + 10, o.y + 10}), Kind::no_game);
  EXPECT_KIND(access_->target_at(WindowHandle{0x7fffff}, {o.x + 10, o.y + 10}), Kind::no_game);
}

TEST_P(X11ClickTarget, AWindowOverThePointCoversTheGameThereAndOnlyThere) {
  TestWindow game(server_, {.title = "Endfield", .x = 100, .y = 100, .width = 400, .height = 300});
  const auto handle = access_->find_game_window();
  ASSERT_TRUE(handle);
  const ScreenPoint o = client_origin(game.id());
  {
    TestWindow cover(server_, {.title = "记事本", .x = o.x + 200, .y = o.y + 150, .width = 300, .height = 200,
                               .solid = "ff00ff"});
    const ScreenPoint c = client_origin(cover.id());
    const ClickTarget under = answer(handle, {c.x + 20, c.y + 20}, Kind::covered);
    EXPECT_KIND(under, Kind::covered);
    EXPECT_EQ(under.cover_title, "记事本");
    EXPECT_FALSE(under.cover_is_ours);  // another process's window
    // Partly covered: the rest of the game still takes clicks.
    EXPECT_KIND(access_->target_at(handle, {o.x + 20, o.y + 20}), Kind::game);
    EXPECT_KIND(access_->target_at(handle, {c.x - 5, c.y - 5}), Kind::game);
    if (managed()) {
      // The cover's title bar lies over the game too.
      const ClickTarget bar = access_->target_at(handle, {c.x + 20, c.y - 3});
      EXPECT_KIND(bar, Kind::covered);
      EXPECT_EQ(bar.cover_title, "记事本");
    }
  }
  // The cover closed: the game again.
  EXPECT_KIND(answer(handle, {o.x + 250, o.y + 200}, Kind::game), Kind::game);
}

TEST_P(X11ClickTarget, TheProgramsOwnWindowsAndPopupsAreTold) {
  TestWindow game(server_, {.title = "Endfield", .x = 100, .y = 100, .width = 600, .height = 400});
  const auto handle = access_->find_game_window();
  ASSERT_TRUE(handle);
  const ScreenPoint o = client_origin(game.id());
  TestDisplay td(server_);
  struct Case {
    const char* what;
    OwnWindow::Options window;
    Kind want;
    std::string title;
    bool ours;
  };
  const Case cases[] = {
      {"the program's main window",
       {.x = o.x + 50, .y = o.y + 50, .width = 120, .height = 100, .title = "Veltranebeta v1"},
       Kind::covered, "Veltranebeta v1", true},
      {"a popup of the program (override-redirect, no title)",
       {.x = o.x + 50, .y = o.y + 50, .width = 120, .height = 100, .override_redirect = true},
       Kind::covered, "", true},
      {"another program's popup without title or process",
       {.x = o.x + 50, .y = o.y + 50, .width = 120, .height = 100, .with_pid = false, .override_redirect = true},
       Kind::covered, "", false},
      {"a window that lets clicks through",
       {.x = o.x + 50, .y = o.y + 50, .width = 120, .height = 100, .title = "FPS", .with_pid = false,
        .override_redirect = true, .click_through = true},
       Kind::game, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwnWindow w(td, c.window);
    const ScreenPoint at = w.at();
    const ClickTarget t = answer(handle, {at.x + 10, at.y + 10}, c.want);
    EXPECT_KIND(t, c.want);
    EXPECT_EQ(t.cover_title, c.title);
    EXPECT_EQ(t.cover_is_ours, c.ours);
  }
}

TEST_P(X11ClickTarget, AMinimisedOrHiddenGameIsSaidSo) {
  TestWindow game(server_, {.title = "Endfield", .x = 100, .y = 100, .width = 400, .height = 300});
  const auto handle = access_->find_game_window();
  ASSERT_TRUE(handle);
  const ScreenPoint o = client_origin(game.id());
  const ScreenPoint middle{o.x + 200, o.y + 150};
  TestDisplay td(server_);
  if (managed()) {
    XIconifyWindow(td.d, game.id(), DefaultScreen(td.d));
  } else {
    XUnmapWindow(td.d, game.id());
  }
  XSync(td.d, False);
  EXPECT_KIND(answer(handle, middle, Kind::minimised), Kind::minimised);
  XMapRaised(td.d, game.id());
  XSync(td.d, False);
  EXPECT_KIND(answer(handle, middle, Kind::game), Kind::game);

  if (!managed()) {
    // A manager that keeps a minimised window mapped marks it hidden.
    const Atom hidden = XInternAtom(td.d, "_NET_WM_STATE_HIDDEN", False);
    XChangeProperty(td.d, game.id(), XInternAtom(td.d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&hidden), 1);
    XSync(td.d, False);
    EXPECT_KIND(access_->target_at(handle, middle), Kind::minimised);
    XDeleteProperty(td.d, game.id(), XInternAtom(td.d, "_NET_WM_STATE", False));
    XSync(td.d, False);
    EXPECT_KIND(access_->target_at(handle, middle), Kind::game);
  }
}

TEST_P(X11ClickTarget, AMovedGameIsFollowedAndItsPartOffTheScreenIsOutside) {
  TestWindow game(server_, {.title = "Endfield", .x = 100, .y = 100, .width = 400, .height = 300});
  const auto handle = access_->find_game_window();
  ASSERT_TRUE(handle);
  const ScreenPoint before = client_origin(game.id());
  TestDisplay td(server_);
  XMoveWindow(td.d, game.id(), 700, 500);
  XSync(td.d, False);
  ASSERT_TRUE(game.process().wait_line("moved ", 2s));
  ScreenPoint after = before;
  for (int i = 0; i < 100 && after == before; ++i) {
    std::this_thread::sleep_for(20ms);
    after = client_origin(game.id());
  }
  ASSERT_NE(after, before);
  // Where the game stood before is the desktop now.
  EXPECT_KIND(access_->target_at(handle, {before.x + 20, before.y + 20}), Kind::outside);
  EXPECT_KIND(access_->target_at(handle, {after.x + 20, after.y + 20}), Kind::game);

  // Partly off the screen's right and bottom edges: the part beyond them
  // cannot be clicked.
  XMoveWindow(td.d, game.id(), 1280 - 100, 1024 - 60);
  XSync(td.d, False);
  game.process().wait_line("moved ", 2s);
  ScreenPoint edge = after;
  for (int i = 0; i < 100 && edge == after; ++i) {
    std::this_thread::sleep_for(20ms);
    edge = client_origin(game.id());
  }
  ASSERT_GT(edge.x + 400, 1290) << "the window was kept on the screen";
  ASSERT_GT(edge.y + 300, 1030) << "the window was kept on the screen";
  EXPECT_KIND(access_->target_at(handle, {edge.x + 20, edge.y + 20}), Kind::game);
  EXPECT_KIND(access_->target_at(handle, {1285, edge.y + 20}), Kind::outside);
  EXPECT_KIND(access_->target_at(handle, {edge.x + 20, 1030}), Kind::outside);
}

}  // namespace
}  // namespace veltrane
