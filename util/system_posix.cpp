// The system questions on the Linux build: localtime_r and gmtime_r, and the
// process's CPU affinity.
#include <sched.h>

#include <algorithm>
#include <thread>

#include "util/system.hpp"

namespace veltrane {

std::tm local_calendar_time(std::time_t seconds) {
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

std::tm utc_calendar_time(std::time_t seconds) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return utc;
}

const char* program_system() { return "Linux"; }

int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace veltrane
