#pragma once
// Small questions to the operating system, answered in one source file per
// system (system_posix.cpp, system_win32.cpp).
#include <ctime>

namespace veltrane {

// The calendar fields of `seconds` in the user's local time.
std::tm local_calendar_time(std::time_t seconds);

// The calendar fields of `seconds` in UTC.
std::tm utc_calendar_time(std::time_t seconds);

// The system this build of the program is for, as the diagnostic bundle
// names it: "Windows" or "Linux".
const char* program_system();

// The cores this process may run on (its affinity where the system tells),
// at least 1.
int usable_cores();

}  // namespace veltrane
