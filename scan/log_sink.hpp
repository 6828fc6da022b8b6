#pragma once
// Where the scan writes: the two panes and the start button's return, all
// through one ordered hand-over to the UI thread.
#include <string>
#include <vector>

#include "recognition/weapon_table.hpp"

namespace veltrane {

// The tags of the log pane, named after the text colours the pane gives them.
enum class LogTag { black, green, gold, red, blue };

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void post_log(const std::string& text, LogTag tag) = 0;
  virtual void add_to_lock_list(const std::vector<WeaponRecord>& matches, const std::string& position) = 0;
  // An item whose lock click the check after it did not confirm; a sink that
  // cannot mark it lists it like the others.
  virtual void add_unconfirmed_lock(const std::vector<WeaponRecord>& matches, const std::string& position) {
    add_to_lock_list(matches, position);
  }
  // The start button back to idle; issued after the scan's last line.
  virtual void return_start_button() = 0;
};

}  // namespace veltrane
