#include "util/local_time.hpp"

#include <ctime>

#include "util/system.hpp"

namespace veltrane {

std::string format_local_time(std::chrono::system_clock::time_point when, const char* format) {
  const std::tm local = local_calendar_time(std::chrono::system_clock::to_time_t(when));
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

std::string format_utc_time(std::chrono::system_clock::time_point when, const char* format) {
  const std::tm utc = utc_calendar_time(std::chrono::system_clock::to_time_t(when));
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, format, &utc);
  return std::string(text, n);
}

}  // namespace veltrane
