#pragma once
// The program's diagnostics: one small logger with levels. Every line goes to
// standard error and, once a file is opened, to a UTF-8 log file whose size is
// bounded (a GUI program on Windows has no console, so the file is where a
// backend's reasons can be read). The user's log pane is separate and keeps
// its own texts.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace veltrane::log {

enum class Level { debug, info, warning, error };

// The name of the log file the program keeps in its working folder.
inline constexpr const char* kFileName = "veltrane.log";

// Lines below `level` are dropped (default: info).
void set_level(Level level);

// Sends every later line to `file` as well (appended). When the file grows
// beyond `max_bytes` it is moved to "<file>.1" (replacing an older one) and
// started afresh, so the two together never hold much more than twice that.
// Gives false, and logs to standard error only, when the file cannot be
// opened.
bool open_file(const std::filesystem::path& file, std::uintmax_t max_bytes = 1u << 20);

// Stops writing to the file (tests; the program keeps it to the end).
void close_file();

// One line: time, level, the component that speaks and its message. Never
// throws; safe from any thread.
void write(Level level, std::string_view component, std::string_view message) noexcept;

inline void debug(std::string_view component, std::string_view message) noexcept {
  write(Level::debug, component, message);
}
inline void info(std::string_view component, std::string_view message) noexcept {
  write(Level::info, component, message);
}
inline void warning(std::string_view component, std::string_view message) noexcept {
  write(Level::warning, component, message);
}
inline void error(std::string_view component, std::string_view message) noexcept {
  write(Level::error, component, message);
}

}  // namespace veltrane::log
