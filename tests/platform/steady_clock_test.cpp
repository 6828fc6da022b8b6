#include "platform/steady_clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <stop_token>
#include <thread>

namespace veltrane {
namespace {

TEST(SteadyClock, RefusesWaitsThatCannotBeSlept) {
  SteadyClock clock;
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_THROW(clock.sleep(-0.001), std::invalid_argument);
  EXPECT_THROW(clock.sleep(-inf), std::invalid_argument);
  EXPECT_THROW(clock.sleep(std::nan("")), std::invalid_argument);
  EXPECT_THROW(clock.sleep(inf), std::overflow_error);
  EXPECT_THROW(clock.sleep(1e300), std::overflow_error);
}

TEST(SteadyClock, SleepsAtLeastTheWaitOnAMonotonicClock) {
  SteadyClock clock;
  const double start = clock.now();
  clock.sleep(0.0);
  clock.sleep(MouseInput::kPause);
  const double waited = clock.now() - start;
  EXPECT_GE(waited, MouseInput::kPause);
}

// A stop requested by another thread during a 30 s wait ends it at once; one
// requested before the wait means no wait at all. The bound is generous: it
// holds on a loaded machine, and a wait that ignored the stop would take 30 s.
TEST(SteadyClock, AStopRequestEndsALongWait) {
  SteadyClock clock;
  std::stop_source stop;
  const double start = clock.now();
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  EXPECT_FALSE(clock.sleep_unless_stopped(30, stop.get_token()));
  const double waited = clock.now() - start;
  EXPECT_GE(waited, 0.09);
  EXPECT_LT(waited, 1.0);

  const double again = clock.now();
  EXPECT_FALSE(clock.sleep_unless_stopped(30, stop.get_token()));
  EXPECT_LT(clock.now() - again, 0.05);
  EXPECT_THROW(clock.sleep_unless_stopped(-1, stop.get_token()), std::invalid_argument) << "checked first";

  EXPECT_TRUE(clock.sleep_unless_stopped(MouseInput::kPause, std::stop_source().get_token()));
}

// The scan's clock ends every wait, the mouse's pauses too, once its stop is
// requested, and tells time as the clock it wraps.
TEST(SteadyClock, AStoppableClockEndsEveryWaitOnceStopped) {
  auto steady = std::make_shared<SteadyClock>();
  std::stop_source stop;
  StoppableClock clock(steady, stop.get_token());
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  const double start = clock.now();
  clock.sleep(30);
  for (int i = 0; i < 100; ++i) clock.sleep(MouseInput::kPause);
  EXPECT_LT(clock.now() - start, 1.0);
  EXPECT_NEAR(clock.now(), steady->now(), 0.5);
}

}  // namespace
}  // namespace veltrane
