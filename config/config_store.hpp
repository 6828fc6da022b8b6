#pragma once
// The configuration record (config.json) and the two live setting texts.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace veltrane {

// The record: an ordered JSON object; members it does not use survive saves
// in their places.
using ScanConfig = nlohmann::ordered_json;

ScanConfig default_config();

// The parsed file, or the defaults record when it is missing or unusable.
ScanConfig load_config(const std::filesystem::path& config_file);

// Completeness rule: roi, grid, lock and matrix_size present and not null.
bool is_config_complete(const ScanConfig& data);

// "✅ 配置已就绪" or "❌ 配置不全".
std::string config_status_text(const ScanConfig& data);

// The first text of a live setting from the record's member: a string as
// itself, a number in its decimal form, null as "", absent as `fallback`.
std::string initial_setting_text(const ScanConfig& data, const char* member, const std::string& fallback);

// A text the UI thread edits and the scan thread reads; each read gives one
// whole value as it stood at one moment.
class LiveText {
 public:
  explicit LiveText(std::string initial = {}) : text_(std::move(initial)) {}
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Copies the live texts into `data` (both, or neither when `speed`/`dist` are
// null), writes the file in the program's JSON layout through the safe write,
// then calls `on_saved` (the readiness refresh). A write failure throws and
// `on_saved` is not called.
void save_config(const std::filesystem::path& config_file, ScanConfig& data, const LiveText* speed,
                 const LiveText* dist, const std::function<void()>& on_saved);

}  // namespace veltrane
