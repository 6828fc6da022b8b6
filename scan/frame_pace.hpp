#pragma once
// How long a panel must stand unchanged before it counts as drawn, learnt from
// the game during one scan. A game draws a fade or a change frame by frame;
// one that stalls (drops frames, pauses) shows a panel that stands still for a
// while and then changes again. So the stillness asked for is a few of the
// game's frames, and longer than the longest stall seen in the middle of a
// change. Until the scan has seen how the game draws, it asks for
// kConservativeStill.
#include <cstddef>
#include <optional>
#include <vector>

namespace veltrane {

// Before anything is learnt: longer than a stall of 45 ms (three frames at 60
// a second dropped) with a look's delay on top.
inline constexpr double kConservativeStill = 0.075;
// At least two frames of a game drawing 60 a second, and a look's delay.
inline constexpr double kMinStill = 0.035;
// Never more than this, however long the stalls seen.
inline constexpr double kMaxStill = 1.0;
// Panels seen changing and then proven standing after which the game's pace
// counts as known (a stall may not show in the first change seen).
inline constexpr int kPanelsToLearn = 3;

class FramePace {
 public:
  // A new watch of the panel begins: looks are compared with the one before
  // within a watch only.
  void begin_watch();
  // One look at `t` seconds; `moved`: the panel or the lock icon differs from
  // the look before.
  void look(double t, bool moved);
  // A panel stood still for `seconds` and changed afterwards (seen across
  // two looks that were not in one watch).
  void stall_seen(double seconds);
  // The watch ended with a panel proven still: one more change of the game
  // seen from its start to its end (a single step: a game that draws its
  // panels whole).
  void end_watch_proven();

  // How long the panel and the icon must stand unchanged to count as drawn.
  double required_still() const;
  bool learnt() const { return panels_seen_ >= kPanelsToLearn; }
  // The game's frame interval as seen between successive changes (median);
  // none before two were seen.
  std::optional<double> frame_interval() const;
  double longest_stall() const { return longest_stall_; }

 private:
  std::vector<double> gaps_;  // between successive changes, the last kKeptGaps
  double longest_stall_ = 0;
  int panels_seen_ = 0;
  // Within the watch under way.
  std::optional<double> last_move_, last_still_;
  int moves_ = 0;
  bool first_look_ = true;
};

}  // namespace veltrane
