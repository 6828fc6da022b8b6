#pragma once
// Windows start-up guards that need no Qt: where DLLs may come from, and the
// evidence a crash leaves.
#include <optional>
#include <string>

namespace veltrane::windows {

// Every later DLL load, Qt's plugins and whatever they import included, looks
// in the program's folder and in System32 only: never in the working folder
// (often Downloads) or on the user's PATH. The first thing main does.
void restrict_dll_search() noexcept;

// From here on an unhandled exception, a crash, std::terminate or abort writes
// a minidump veltrane-crash-<date>-<time>.dmp and a last line to veltrane.log
// in the working folder, leaves a note naming the dump for the next start, and
// ends the process.
void install_crash_handler() noexcept;

// When the last run crashed: the text for the user (where the dump is and
// what to send), once; the note is removed.
std::optional<std::string> take_crash_notice();

}  // namespace veltrane::windows
