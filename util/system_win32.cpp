// The system questions on Windows: localtime_s and gmtime_s, and the
// machine's cores.
#include <algorithm>
#include <thread>

#include "util/system.hpp"

namespace veltrane {

std::tm local_calendar_time(std::time_t seconds) {
  std::tm local{};
  localtime_s(&local, &seconds);
  return local;
}

std::tm utc_calendar_time(std::time_t seconds) {
  std::tm utc{};
  gmtime_s(&utc, &seconds);
  return utc;
}

const char* program_system() { return "Windows"; }

int usable_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace veltrane
