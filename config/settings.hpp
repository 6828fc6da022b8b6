#pragma once
// The user's scan settings, one row each: the member of config.json, the
// label of its entry in the main window, the default, what an empty entry
// stands for, the allowed range and the unit. The entries, their checks, the
// scan's reading of them and the saves to config.json all go by this table.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

enum class SettingKind {
  seconds,  // a real number in decimal notation
  pixels,   // a whole number
  on_off,   // "true" or "false" (stored as a JSON true or false)
};

struct Setting {
  const char* key;           // member of config.json
  const char* label;         // the entry's label, as every message names it
  SettingKind kind;
  const char* default_text;  // the value of a new record, and of a record without the member
  const char* empty_means;   // what an empty entry stands for; null: an empty entry is refused
  double min;                // the allowed range, both ends included
  double max;
  const char* unit;          // "秒", "像素"; empty for a switch
  const char* example;       // a valid value that a refusal suggests
};

// Longer than any screen is high: the game window's own height, known only
// once a scan starts, bounds the distance further.
inline constexpr double kMaxScrollDistance = 16384;

inline constexpr Setting kSpeedSetting{
    "speed", "速度", SettingKind::seconds, "0.2", "0.3", 0, 10, "秒", "0.2"};
inline constexpr Setting kDistanceSetting{
    "scroll_pixel_dist", "翻页距离", SettingKind::pixels, "90", "200", 1, kMaxScrollDistance, "像素", "90"};

// Fast mode: after a click the scan reads the panel as soon as the game has
// drawn it, and the speed becomes the longest wait. Off by default, so that
// the fixed waits stay what a scan does unless the user asks.
inline constexpr Setting kFastModeSetting{
    "fast_mode", "快速模式", SettingKind::on_off, "false", nullptr, 0, 1, "", "false"};

// Read-only scan: the scan reads every gold item as it always does, records
// its lock state and clicks no lock. Off by default: a scan locks what fits
// unless the user asks only to look.
inline constexpr Setting kReadOnlySetting{
    "read_only", "只读扫描", SettingKind::on_off, "false", nullptr, 0, 1, "", "false"};

// Every setting, in the order of the main window's entries.
inline constexpr std::array<const Setting*, 4> kSettings{&kSpeedSetting, &kDistanceSetting, &kFastModeSetting,
                                                         &kReadOnlySetting};

// What a setting's text gives: its value, or why it has none.
struct SettingCheck {
  std::optional<double> value;  // seconds, pixels, or 1 / 0 for a switch
  bool from_empty = false;      // the entry is empty and the value is what that stands for
  // Empty when the value is usable; otherwise one Chinese sentence that names
  // the entry, the text, the allowed range and the fix.
  std::string problem;

  bool ok() const { return value.has_value(); }
};

// The text as a number is read: trimmed, with full-width digits, signs and
// full stops (an input method's "０.２", "６０") and the ideographic full stop
// ("0。2") as their ASCII forms. What a valid setting is saved as.
std::string plain_setting_text(std::string_view text);

// Checks `text` as typed (white space and full-width forms allowed, as
// plain_setting_text reads them).
SettingCheck check_setting(const Setting& setting, std::string_view text);

// The distance once the game window's height is known: at most that height.
SettingCheck check_distance_in_window(long long distance, long long window_height);

// "速度一栏为空，按 0.3 秒计": the notice for an entry left empty.
std::string empty_setting_notice(const Setting& setting);

// The allowed range in words: "0 到 10 秒", "1 到 16384 像素".
std::string setting_range_text(const Setting& setting);

}  // namespace veltrane
