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
  // sleep_until survives spurious early wake-ups (signals) by design.
  std::this_thread::sleep_until(until);
}

double SteadyClock::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace veltrane
