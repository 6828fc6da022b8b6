#pragma once
// The configuration record's one owner: the record and its file, the two live
// setting texts, the save, and whoever wants to know that a save happened.
// User-interface thread only; a scan takes its own copy of the calibration and
// shares the live texts, never the record.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/config_store.hpp"
#include "config/live_text.hpp"

namespace veltrane {

class ConfigRecord {
 public:
  // Holds the defaults record until load() reads the file.
  explicit ConfigRecord(std::filesystem::path config_file);

  const std::filesystem::path& config_file() const { return config_file_; }
  const ScanConfig& data() const { return data_; }
  bool is_complete() const { return is_config_complete(data_); }

  // The record becomes the parsed file, or the defaults record when the file
  // is missing or unusable.
  void load();
  // Why the file that load() found could not be used and where its copy
  // went, with the fix; empty when it was used or missing.
  const std::string& load_problem() const { return load_problem_; }

  // Makes the live texts from the record: `speed` ("0.2" when absent),
  // `scroll_pixel_dist` (when absent, the calibrated grid's row pitch, else
  // "90"), `fast_mode` and `read_only` ("false" when absent). From then on
  // every save copies them back into the record.
  void make_live_texts();
  // Null until made; shared, because a scan worker reads them while it runs.
  std::shared_ptr<LiveSettings> live_texts() const { return live_; }

  // Replaces `member` whole, in its place (a new member goes last). Not saved.
  void replace(const char* member, ScanConfig value);

  // Copies the live texts into `speed`, `scroll_pixel_dist`, `fast_mode` and `read_only` (once they
  // exist; a text that fails its check in config/settings.hpp is left out and
  // the member keeps its value), writes the file in the program's JSON layout through the safe
  // write, then tells every listener. A write failure throws
  // std::runtime_error: the file stays as it was, the record keeps what was
  // placed in it, and no listener hears of it.
  void save();

  // `listener` runs after every successful save, in the order added.
  void on_saved(std::function<void()> listener);

 private:
  std::filesystem::path config_file_;
  ScanConfig data_;
  std::string load_problem_;
  std::shared_ptr<LiveSettings> live_;
  std::vector<std::function<void()>> saved_listeners_;
};

}  // namespace veltrane
