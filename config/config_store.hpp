#pragma once
// The configuration record (config.json): reading, the completeness rule and
// the file's layout. ConfigRecord (config_record.hpp) owns the record.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace veltrane {

// The record: an ordered JSON object; members it does not use survive saves
// in their places, a replaced member keeps its place, a new one goes last.
using ScanConfig = nlohmann::ordered_json;

// roi, grid, lock and matrix_size null, speed "0.2", scroll_pixel_dist "90".
ScanConfig default_config();

// Files nested deeper than this are unusable (they would only come from a
// damaged or hostile file, and the writer recurses once per level).
constexpr int kMaxConfigDepth = 512;

// The record held by the bytes of a config file, or nothing when they are
// unusable: not valid UTF-8, a leading byte-order mark, not valid JSON, a top
// level that is not an object, or nested deeper than kMaxConfigDepth.
std::optional<ScanConfig> parse_config_text(std::string_view bytes);

// The parsed file, or the defaults record when it is missing or unusable
// (also when it cannot be opened or read). Never creates the file; an
// unusable one is set aside among its backups first (keep_damaged_copy).
// When `problem` is given, an unusable file that exists is told there: the
// file, why, where its copy was kept, and what to do (empty otherwise).
ScanConfig load_config(const std::filesystem::path& config_file, std::string* problem = nullptr);

// Completeness rule: roi, grid, lock and matrix_size present and not null.
bool is_config_complete(const ScanConfig& data);

// "✅ 配置已就绪" or "❌ 配置不全".
std::string config_status_text(const ScanConfig& data);

// The first text of a live setting from the record's member: a string as
// itself, a number in its decimal form, null as "", absent as `fallback`.
// A true/false, array or object (only in a hand-edited file) gives its JSON
// text.
std::string initial_setting_text(const ScanConfig& data, const char* member, const std::string& fallback);

// The file's bytes for a record: the program's JSON layout (UTF-8 without a
// byte-order mark, CR LF, four spaces per level, no final line end).
std::string config_file_text(const ScanConfig& data);

}  // namespace veltrane
