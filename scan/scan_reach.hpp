#pragma once
// Where a scan will click and drag on screen, worked out before it starts, and
// where a window of the program can stand so that it covers none of it: the
// program stays on top, so a click meant for the game that falls on one of
// its windows would press the program's own buttons.
#include <optional>
#include <string>
#include <vector>

#include "base/types.hpp"
#include "config/calibration_layout.hpp"
#include "scan/scan_failure.hpp"

namespace veltrane {

struct ScanReach {
  struct Target {
    ScreenPoint at;
    std::string what;  // as the log names it: "格子 1-3", "锁定键"
  };
  std::vector<Target> clicks;
  // The drag's path: a vertical line from `drag_from` to `drag_to`, both ends
  // included, pressed at the first and released at the second.
  std::optional<ScreenPoint> drag_from, drag_to;
};

// For a game window at `origin`: the centres of every cell of the rows the
// scan visits in place (the first five rows, nine cells each), the lock icon,
// and, when the distance is known, the drag's path. Throws ScanFailure for a
// calibration value that does not fit a screen coordinate.
ScanReach scan_reach(const GridNumbers& grid, double lock_x, double lock_y, ScreenPoint origin,
                     std::optional<long long> distance);

// What of `reach` the rectangle covers first (the drag is named "翻页拖动"),
// or nothing.
std::optional<std::string> covered_by(const ScreenRect& rect, const ScanReach& reach);

// A place for the window `window` (its top-left corner), as near to where it
// stands as there is one, that covers nothing of `reach` and lies within one
// of `areas` (the screens' usable rectangles; along a side where the window
// is larger than the area it stands at the area's left or top edge). Nothing
// when no area has such a place.
std::optional<ScreenPoint> place_clear_of(const ScanReach& reach, const ScreenRect& window,
                                          const std::vector<ScreenRect>& areas);

// The parts of `a` that `b` does not cover: none to four rectangles (the
// bands above and below `b`, then left and right of it).
std::vector<ScreenRect> rect_minus(const ScreenRect& a, const ScreenRect& b);

// What became of the program's windows before a scan starts: each one that
// covered something of the scan was moved clear of it (`moved`; `uncovered`
// holds the screen areas the moves laid open), or one still covers what
// `still_covered` names and the scan must not start.
struct KeepClearOutcome {
  bool moved = false;
  std::optional<std::string> still_covered;
  std::vector<ScreenRect> uncovered;
};

}  // namespace veltrane
