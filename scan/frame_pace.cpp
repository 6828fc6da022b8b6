#include "scan/frame_pace.hpp"

#include <algorithm>

#include "scan/scan_timings.hpp"

namespace veltrane {

namespace {
constexpr std::size_t kKeptGaps = 64;
}

void FramePace::begin_watch() {
  last_move_.reset();
  last_still_.reset();
  moves_ = 0;
  first_look_ = true;
}

void FramePace::look(double t, bool moved) {
  if (first_look_) {
    // The first look of a watch has nothing of this watch to compare with.
    first_look_ = false;
    last_still_ = t;
    return;
  }
  if (!moved) {
    last_still_ = t;
    return;
  }
  ++moves_;
  if (last_move_) {
    // Two changes of one transition: the time between them bounds a frame
    // from above, and the looks between them that saw nothing new bound a
    // stall from below.
    gaps_.push_back(t - *last_move_);
    if (gaps_.size() > kKeptGaps) gaps_.erase(gaps_.begin());
    if (last_still_ && *last_still_ > *last_move_) stall_seen(*last_still_ - *last_move_);
  }
  last_move_ = t;
}

void FramePace::stall_seen(double seconds) { longest_stall_ = std::max(longest_stall_, seconds); }

void FramePace::end_watch_proven() {
  if (moves_ >= 1) ++panels_seen_;
  moves_ = 0;
}

std::optional<double> FramePace::frame_interval() const {
  if (gaps_.size() < 2) return std::nullopt;
  std::vector<double> sorted = gaps_;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  return sorted[sorted.size() / 2];
}

double FramePace::required_still() const {
  // A stall of the game must not pass as stillness: twice as long as the
  // longest seen (a busy machine draws the same game's stalls longer), and a
  // look's delay.
  const double past_stalls = longest_stall_ > 0 ? 2 * longest_stall_ + kPollWait : 0;
  double required = learnt() ? kMinStill : kConservativeStill;
  if (const auto frame = frame_interval()) required = std::max(required, 2.5 * *frame);
  return std::min(std::max(required, past_stalls), kMaxStill);
}

}  // namespace veltrane
