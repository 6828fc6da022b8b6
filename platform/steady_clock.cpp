#include "platform/steady_clock.hpp"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace veltrane {

namespace {
// Longest wait accepted: far beyond any real use, and small enough that the
// conversion to nanoseconds cannot overflow.
constexpr double kMaxSeconds = 9.0e9;
}  // namespace

void check_sleep_duration(double seconds) {
  if (std::isnan(seconds)) throw std::invalid_argument("sleep length must not be NaN");
  if (seconds < 0) throw std::invalid_argument("sleep length must be non-negative");
  if (std::isinf(seconds) || seconds > kMaxSeconds) throw std::overflow_error("等待时间过长");
}

void SteadyClock::sleep(double seconds) {
  check_sleep_duration(seconds);
  if (seconds == 0) return;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
  // sleep_until survives spurious early wake-ups (signals) by design.
  std::this_thread::sleep_until(until);
}

double SteadyClock::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace veltrane
