#pragma once
// The process's set-up steps that differ by system, one call each, in the
// order main makes them. Each system has its own file (process_setup_win32.cpp,
// process_setup_posix.cpp), chosen by CMake; a step a system does not need
// does nothing there.
#include <optional>
#include <string>

namespace veltrane::process_setup {

// The first thing main does, before any library or plugin is loaded: on
// Windows DLLs come only from the program's folder and System32, and Qt's
// plugins only from the program's folder, whatever the working folder (often
// Downloads) and the environment hold.
void restrict_library_search();

// Once the log file is open: from here a crash leaves its evidence (on
// Windows a minidump and a last log line in the working folder, and a note for
// the next start).
void install_crash_handler();

// When the last run crashed: the text for the user (where the evidence is and
// what to send), once.
std::optional<std::string> take_crash_notice();

}  // namespace veltrane::process_setup
