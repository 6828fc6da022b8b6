#include "config/settings.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "util/text.hpp"

namespace veltrane {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [digits] [. digits] with at least one digit, then an optional exponent.
bool is_decimal_real(std::string_view s) {
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// Removes an optional leading sign; true when it was a minus.
bool take_sign(std::string_view& s) {
  if (s.empty() || (s[0] != '+' && s[0] != '-')) return false;
  const bool negative = s[0] == '-';
  s.remove_prefix(1);
  return negative;
}

// A number as a person writes it: 0, 10, 0.5.
std::string number_text(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) return std::to_string(static_cast<long long>(value));
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The text as typed, cut short when long (a pasted paragraph stays readable
// in a box), never inside a UTF-8 sequence.
std::string shown(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  if (text.size() <= kLongest) return "“" + std::string(text) + "”";
  std::size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "“" + std::string(text.substr(0, cut)) + "…”";
}

std::string what_to_write(const Setting& setting) {
  const char* what = setting.kind == SettingKind::pixels ? "整数" : "数";
  return std::string("请填写 ") + setting_range_text(setting) + "之间的" + what + "，例如 " + setting.example + "。";
}

SettingCheck refused(std::string problem) {
  SettingCheck check;
  check.problem = std::move(problem);
  return check;
}

SettingCheck in_range(const Setting& setting, std::string_view text, double value) {
  if (!(value >= setting.min && value <= setting.max)) {
    return refused(std::string(setting.label) + shown(text) + "超出范围：须在 " + setting_range_text(setting) +
                   "之间，请改为例如 " + setting.example + "。");
  }
  SettingCheck check;
  check.value = value;
  return check;
}

SettingCheck check_real(const Setting& setting, std::string_view text, std::string_view s) {
  const std::string not_a_number = std::string(setting.label) + shown(text) + "不是有效的数字：" + what_to_write(setting);
  const bool negative = take_sign(s);
  if (!is_decimal_real(s)) return refused(not_a_number);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large to hold, or so small that it is zero.
    bool tiny = false;
    for (std::size_t i = 0; i + 1 < s.size(); ++i) tiny |= (s[i] == 'e' || s[i] == 'E') && s[i + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return refused(not_a_number);
  }
  return in_range(setting, text, negative ? -value : value);
}

SettingCheck check_whole(const Setting& setting, std::string_view text, std::string_view s) {
  const bool negative = take_sign(s);
  bool digits = !s.empty();
  for (char c : s) digits = digits && is_digit(c);
  if (!digits) return refused(std::string(setting.label) + shown(text) + "不是整数：" + what_to_write(setting));
  long long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  const double number = ec == std::errc() ? static_cast<double>(value) : HUGE_VAL;
  return in_range(setting, text, negative ? -number : number);
}

SettingCheck check_on_off(const Setting& setting, std::string_view text, std::string_view s) {
  SettingCheck check;
  if (s == "true") {
    check.value = 1;
  } else if (s == "false") {
    check.value = 0;
  } else {
    check.problem = std::string(setting.label) + shown(text) + "无效：只能是 true 或 false。";
  }
  return check;
}

}  // namespace

std::string plain_setting_text(std::string_view text) {
  const std::string trimmed = trim_utf8(text);
  std::string plain;
  plain.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto c = static_cast<unsigned char>(trimmed[i]);
    // Full-width forms are three bytes EF BC xx or EF BD xx; the ideographic
    // full stop 。 is E3 80 82.
    if (c == 0xEF && i + 2 < trimmed.size()) {
      const auto b1 = static_cast<unsigned char>(trimmed[i + 1]);
      const auto b2 = static_cast<unsigned char>(trimmed[i + 2]);
      if (b1 == 0xBC && b2 >= 0x90 && b2 <= 0x99) {  // ０ to ９
        plain += static_cast<char>('0' + (b2 - 0x90));
        i += 3;
        continue;
      }
      if (b1 == 0xBC && (b2 == 0x8E || b2 == 0x8B || b2 == 0x8D)) {  // ． ＋ －
        plain += b2 == 0x8E ? '.' : b2 == 0x8B ? '+' : '-';
        i += 3;
        continue;
      }
    }
    if (trimmed.compare(i, 3, "\xE3\x80\x82") == 0) {
      plain += '.';
      i += 3;
      continue;
    }
    plain += trimmed[i++];
  }
  return plain;
}

std::string setting_range_text(const Setting& setting) {
  std::string range = number_text(setting.min) + " 到 " + number_text(setting.max);
  if (*setting.unit) range += std::string(" ") + setting.unit;
  return range;
}

SettingCheck check_setting(const Setting& setting, std::string_view text) {
  if (text.empty() && setting.empty_means) {
    SettingCheck check = check_setting(setting, setting.empty_means);
    check.from_empty = true;
    return check;
  }
  const std::string trimmed = plain_setting_text(text);
  if (trimmed.empty()) {
    return refused(std::string(setting.label) + "一栏为空：" + (setting.kind == SettingKind::on_off
                                                               ? std::string("只能是 true 或 false。")
                                                               : what_to_write(setting)));
  }
  switch (setting.kind) {
    case SettingKind::seconds: return check_real(setting, text, trimmed);
    case SettingKind::pixels: return check_whole(setting, text, trimmed);
    case SettingKind::on_off: return check_on_off(setting, text, trimmed);
  }
  return refused(std::string(setting.label) + shown(text) + "无效。");
}

SettingCheck check_distance_in_window(long long distance, long long window_height) {
  SettingCheck check;
  if (distance >= kDistanceSetting.min && distance <= window_height) {
    check.value = static_cast<double>(distance);
    return check;
  }
  const std::string height = std::to_string(window_height);
  check.problem = std::string(kDistanceSetting.label) + "“" + std::to_string(distance) + "”超过游戏窗口的高度（" +
                  height + " 像素）：请填写 1 到 " + height + " 像素之间的整数，例如 " + kDistanceSetting.example +
                  "。";
  return check;
}

std::string empty_setting_notice(const Setting& setting) {
  std::string notice = std::string(setting.label) + "一栏为空，按 " + (setting.empty_means ? setting.empty_means : "");
  if (*setting.unit) notice += std::string(" ") + setting.unit;
  return notice + "计";
}

}  // namespace veltrane
