#pragma once
// Wall-clock times as the user's own clock shows them, for log lines and
// file names.
#include <chrono>
#include <string>

namespace veltrane {

// `when` in local time, formatted by strftime's `format` (at most 63 bytes out).
std::string format_local_time(std::chrono::system_clock::time_point when, const char* format);

// The same in UTC, which no time zone or daylight saving changes.
std::string format_utc_time(std::chrono::system_clock::time_point when, const char* format);

}  // namespace veltrane
