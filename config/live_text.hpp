#pragma once
// The live setting texts: what the main window's two entries and two switches hold, read by the
// scan worker while the user types.
#include <mutex>
#include <string>
#include <utility>

namespace veltrane {

// A text the user-interface thread edits and the scan thread reads; each read
// gives one whole value as it stood at one moment.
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

// The live setting texts, held together so that none can stand in another's
// place: the wait after a click, the scroll distance, the fast-mode switch
// and the read-only switch ("true" or "false").
struct LiveSettings {
  LiveText speed_text;
  LiveText scroll_distance_text;
  LiveText fast_mode{"false"};
  LiveText read_only{"false"};
};

}  // namespace veltrane
