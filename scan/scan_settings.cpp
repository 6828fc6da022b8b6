#include "scan/scan_settings.hpp"

#include "config/settings.hpp"
#include "scan/scan_failure.hpp"

namespace veltrane {

namespace {

// The setting's value by its check in the settings table; a text that fails
// it ends the scan with the check's sentence.
double setting_value(const Setting& setting, std::string_view text) {
  const SettingCheck check = check_setting(setting, text);
  if (!check.ok()) throw ScanFailure(check.problem);
  return *check.value;
}

}  // namespace

double parse_speed(std::string_view text) { return setting_value(kSpeedSetting, text); }

long long parse_distance(std::string_view text) {
  return static_cast<long long>(setting_value(kDistanceSetting, text));
}

}  // namespace veltrane
