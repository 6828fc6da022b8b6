#include "config/config_record.hpp"

#include <string>
#include <utility>
#include <vector>

#include "config/bound_settings.hpp"
#include "config/distance_hint.hpp"
#include "config/settings.hpp"
#include "util/files.hpp"

namespace veltrane {

ConfigRecord::ConfigRecord(std::filesystem::path config_file)
    : config_file_(std::move(config_file)), data_(default_config()) {}

void ConfigRecord::load() {
  load_problem_.clear();
  data_ = load_config(config_file_, &load_problem_);
}

void ConfigRecord::make_live_texts() {
  live_ = std::make_shared<LiveSettings>();
  for (const auto& bound : bound_settings(*live_)) {
    // The distance's default follows the calibrated grid's row pitch.
    const std::string fallback =
        &bound.setting == &kDistanceSetting ? default_distance_text(data_) : std::string(bound.setting.default_text);
    bound.text.set(initial_setting_text(data_, bound.setting.key, fallback));
  }
}

void ConfigRecord::replace(const char* member, ScanConfig value) { data_[member] = std::move(value); }

void ConfigRecord::save() {
  if (live_) {
    // All are read before the record changes, so that it never holds one new
    // text and one old one. A text that fails its check is not stored: the
    // member keeps what the record holds (the file's value, or the last valid
    // text saved), and the entry shows why.
    std::vector<std::pair<const Setting*, std::string>> texts;
    for (const auto& bound : bound_settings(std::as_const(*live_))) texts.emplace_back(&bound.setting, bound.text.get());
    for (const auto& [setting, text] : texts) {
      const SettingCheck check = check_setting(*setting, text);
      if (!check.ok()) continue;
      // A switch is stored as a JSON true or false, the entries as their
      // text. A switch that is off and was never stored stays out, so that
      // the file of a user who never turned it on keeps its members.
      if (setting->kind == SettingKind::on_off) {
        const bool on = *check.value != 0;
        if (on || data_.contains(setting->key)) data_[setting->key] = on;
      } else {
        // As read: "０.２" and " 0.3 " are saved as 0.2 and 0.3.
        data_[setting->key] = check.from_empty ? text : plain_setting_text(text);
      }
    }
  }
  write_file_keeping_backups(config_file_, config_file_text(data_));
  for (const auto& listener : saved_listeners_) listener();
}

void ConfigRecord::on_saved(std::function<void()> listener) { saved_listeners_.push_back(std::move(listener)); }

}  // namespace veltrane
