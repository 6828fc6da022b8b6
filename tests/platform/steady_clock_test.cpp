#include "platform/steady_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace veltrane
