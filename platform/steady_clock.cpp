#include "platform/steady_clock.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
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

bool SteadyClock::sleep_unless_stopped(double seconds, const std::stop_token& stop) {
  check_wait(seconds);
  if (stop.stop_requested()) return false;
  if (seconds == 0) return true;
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
  // Nothing is ever notified: the wait ends at the deadline or, through the
  // stop token's callback, at the request.
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  while (std::chrono::steady_clock::now() < until) {
    woken.wait_until(lock, stop, until, [] { return false; });
    if (stop.stop_requested()) return false;
  }
  return true;
}

double SteadyClock::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace veltrane
