#include "config/config_record.hpp"

#include <string>
#include <utility>

#include "util/files.hpp"

namespace veltrane {

ConfigRecord::ConfigRecord(std::filesystem::path config_file)
    : config_file_(std::move(config_file)), data_(default_config()) {}

void ConfigRecord::load() { data_ = load_config(config_file_); }

void ConfigRecord::make_live_texts() {
  live_ = std::make_shared<LiveSettings>();
  live_->speed_var.set(initial_setting_text(data_, "speed", "0.2"));
  live_->dist_var.set(initial_setting_text(data_, "scroll_pixel_dist", "90"));
}

void ConfigRecord::replace(const char* member, ScanConfig value) { data_[member] = std::move(value); }

void ConfigRecord::save() {
  if (live_) {
    // Both are read before the record changes, so that it never holds one new
    // text and one old one.
    std::string speed = live_->speed_var.get();
    std::string dist = live_->dist_var.get();
    data_["speed"] = std::move(speed);
    data_["scroll_pixel_dist"] = std::move(dist);
  }
  write_file_keeping_backups(config_file_, config_file_text(data_));
  for (const auto& listener : saved_listeners_) listener();
}

void ConfigRecord::on_saved(std::function<void()> listener) { saved_listeners_.push_back(std::move(listener)); }

}  // namespace veltrane
