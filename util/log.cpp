#include "util/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "util/files.hpp"
#include "util/local_time.hpp"

namespace veltrane::log {
namespace {

struct Sink {
  std::mutex mutex;
  Level level = Level::info;
  std::ofstream file;
  std::filesystem::path path;
  std::uintmax_t max_bytes = 0;
  std::uintmax_t written = 0;
};

Sink& sink() {
  static Sink* s = new Sink;  // never destroyed: threads may log during exit
  return *s;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
  }
  return "?";
}

std::string timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
  return format_local_time(now, "%Y-%m-%d %H:%M:%S") + fraction;
}

std::filesystem::path older_of(const std::filesystem::path& file) {
  std::filesystem::path old = file;
  old += ".1";
  return old;
}

// Why the log may not be written at `file` (see write_refusal), or nothing.
std::optional<std::string> refusal(const std::filesystem::path& file) {
  if (auto why = write_refusal(file)) return why;
  return write_refusal(older_of(file));
}

// Says on standard error why the log file is not written; the file cannot
// carry its own refusal. Caller holds the mutex.
void report_refusal(const std::filesystem::path& file, const std::string& why) {
  std::cerr << "log: not writing " << path_to_utf8(file) << ": " << why << std::endl;
}

// Caller holds the mutex.
void rotate(Sink& s) {
  s.file.close();
  s.written = 0;
  if (const auto why = refusal(s.path)) {
    report_refusal(s.path, *why);
    return;
  }
  std::error_code ec;
  std::filesystem::rename(s.path, older_of(s.path), ec);
  s.file.open(s.path, std::ios::binary | std::ios::trunc);
}

}  // namespace

void set_level(Level level) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.level = level;
}

bool open_file(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.file.close();
  s.file.clear();
  s.path = file;
  s.max_bytes = max_bytes;
  if (const auto why = refusal(file)) {
    report_refusal(file, *why);
    return false;
  }
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  s.written = ec ? 0 : size;
  s.file.open(file, std::ios::binary | std::ios::app);
  if (s.file && s.max_bytes > 0 && s.written >= s.max_bytes) rotate(s);
  return static_cast<bool>(s.file);
}

void close_file() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  s.file.close();
  s.path.clear();
}

void write(Level level, std::string_view component, std::string_view message) noexcept {
  try {
    Sink& s = sink();
    std::lock_guard lock(s.mutex);
    if (level < s.level) return;
    std::string line = timestamp();
    line += ' ';
    line += level_name(level);
    line += ' ';
    line += component;
    line += ": ";
    line += message;
    line += '\n';
    std::cerr << line << std::flush;
    if (s.file.is_open()) {
      if (s.max_bytes > 0 && s.written + line.size() > s.max_bytes && s.written > 0) rotate(s);
      s.file << line << std::flush;
      s.written += line.size();
    }
  } catch (...) {
    // Diagnostics must never take the program down.
  }
}

}  // namespace veltrane::log
