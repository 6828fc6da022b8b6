// The X server lost under the backend's displays, as its threads meet it:
// the thread that notices first goes on, every other thread's call on that
// display fails at once too (none waits for ever), and a display closed after
// the loss is still handled as the backend's own, never handed to the handler
// that the backend displaced (Qt's, which would end the process).
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "tests/platform/x11_harness.hpp"

// Xlib last: its macros clash with other names.
#include "platform/x11/x11_connection.hpp"

namespace veltrane {
namespace {

using namespace std::chrono_literals;

std::atomic<int> g_displaced_calls{0};
int displaced_handler(Display*) {
  ++g_displaced_calls;
  std::fputs("the displaced handler got it\n", stderr);
  return 0;
}

// Runs `call` on a thread of its own; false when it has not returned within
// `limit` (the thread is then left behind, stuck).
bool returns_within(std::function<void()> call, std::chrono::milliseconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  auto returned = done->get_future();
  std::thread([call = std::move(call), done] {
    call();
    done->set_value();
  }).detach();
  return returned.wait_for(limit) == std::future_status::ready;
}

class X11DisplayLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    x11::init_xlib();
    // A handler in place before the backend takes over, as Qt's is.
    XSetIOErrorHandler(displaced_handler);
    x11::take_over_io_errors();
    g_displaced_calls = 0;
  }

  // Kills the server and waits until it is gone.
  void lose(test::Xvfb& server) {
    ::kill(server.pid(), SIGKILL);
    std::this_thread::sleep_for(300ms);
  }
};

TEST_F(X11DisplayLoss, OtherThreadsFailAtOnceAfterOneNoticedTheLoss) {
  test::Xvfb server(320, 240);
  x11::DisplayPtr display = x11::open_display(server.name());
  ASSERT_TRUE(display);
  Display* d = display.get();
  XSync(d, False);
  lose(server);

  // The first thread notices and goes on living (so that no later thread
  // can be taken for it).
  std::promise<void> noticed, finish;
  std::thread first([&] {
    XSync(d, False);
    noticed.set_value();
    finish.get_future().wait();
  });
  ASSERT_EQ(noticed.get_future().wait_for(5s), std::future_status::ready) << "the first call did not return";
  EXPECT_TRUE(x11::display_lost(d));

  // Another thread on the same display: a request, a round trip, a trap.
  EXPECT_TRUE(returns_within(
      [d] {
        XNoOp(d);
        XSync(d, False);
        x11::ErrorTrap trap(d);
        XMapWindow(d, DefaultRootWindow(d));
        (void)trap.failed();
      },
      2s))
      << "a call on the lost display waited for ever";
  x11::ErrorTrap trap(d);
  EXPECT_TRUE(trap.failed());
  EXPECT_EQ(g_displaced_calls, 0) << "the loss of our own display went to the displaced handler";
  finish.set_value();
  first.join();
  EXPECT_TRUE(returns_within([&display] { display.reset(); }, 2s)) << "closing the lost display hung";
}

TEST_F(X11DisplayLoss, ADisplayClosedAfterTheLossIsStillOurs) {
  test::Xvfb server(320, 240);
  x11::DisplayPtr display = x11::open_display(server.name());
  ASSERT_TRUE(display);
  XSync(display.get(), False);
  lose(server);
  // Nobody has called on it since: its close is where the loss is noticed.
  EXPECT_TRUE(returns_within([&display] { display.reset(); }, 2s)) << "closing the display hung";
  EXPECT_EQ(g_displaced_calls, 0) << "the loss noticed while closing went to the displaced handler";

  // A display that is not ours still goes to the displaced handler.
  test::Xvfb other(320, 240);
  Display* foreign = XOpenDisplay(other.name().c_str());
  ASSERT_NE(foreign, nullptr);
  XSync(foreign, False);
  lose(other);
  // Its exit handler is Xlib's, which ends the process: checked in a child.
  EXPECT_EXIT(
      {
        XSync(foreign, False);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(1), "the displaced handler got it");
}

}  // namespace
}  // namespace veltrane
