#include "platform/steady_clock.hpp"

#include <chrono>
#include <thread>

namespace veltrane {

void SteadyClock::sleep(double seconds) {
  check_wait(seconds);
  if (seconds == 0) return;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
  // libstdc++ trusts one sleep_for for a steady clock, and on Windows that
  // sleep (the system's millisecond timer) can end a little before the
  // performance counter behind steady_clock reaches the deadline: sleep again
  // until it has.
  while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
}

double SteadyClock::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace veltrane
