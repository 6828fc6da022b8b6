#include "config/config_record.hpp"

#include <string>
#include <utility>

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
  live_->speed_text.set(initial_setting_text(data_, kSpeedSetting.key, kSpeedSetting.default_text));
  live_->scroll_distance_text.set(initial_setting_text(data_, kDistanceSetting.key, default_distance_text(data_)));
  live_->fast_mode.set(initial_setting_text(data_, kFastModeSetting.key, kFastModeSetting.default_text));
  live_->read_only.set(initial_setting_text(data_, kReadOnlySetting.key, kReadOnlySetting.default_text));
}

void ConfigRecord::replace(const char* member, ScanConfig value) { data_[member] = std::move(value); }

void ConfigRecord::save() {
  if (live_) {
    // All are read before the record changes, so that it never holds one new
    // text and one old one. A text that fails its check is not stored: the
    // member keeps what the record holds (the file's value, or the last valid
    // text saved), and the entry shows why.
    const std::pair<const Setting*, std::string> texts[] = {{&kSpeedSetting, live_->speed_text.get()},
                                                                {&kDistanceSetting, live_->scroll_distance_text.get()},
                                                                {&kFastModeSetting, live_->fast_mode.get()},
                                                                {&kReadOnlySetting, live_->read_only.get()}};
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
