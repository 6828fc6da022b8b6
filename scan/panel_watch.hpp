#pragma once
// How the scan tells that the game answered a click: the clicked cell shown
// as selected, and whether that selection can be trusted to come with the
// cell's own panel. Pure functions and one small learner.
#include <algorithm>
#include <optional>
#include <vector>

#include "base/types.hpp"
#include "gamewindow/pixels.hpp"
#include "scan/frame_pace.hpp"
#include "scan/scan_calibration.hpp"
#include "scan/scan_failure.hpp"
#include "scan/scan_state.hpp"
#include "scan/scan_timings.hpp"

namespace veltrane {

// The box in which a cell's selection shows: the cell, widened by up to half
// the gap to its neighbours (less one pixel, at most an eighth of the cell),
// so that a frame drawn around it is seen and a neighbour's frame is not.
ScreenRect selection_box(const GridNumbers& grid, CellSize cell, ScreenPoint centre);

// The OCR region as a box of whole pixels, as prepare_panel cuts it.
ScreenRect region_box(const OcrRegion& region);

// The 40 x 40 box around the lock position that the lock test reads.
ScreenRect lock_box(double lock_x, double lock_y);

// The box around the rows the scan visits, as the drag check compares them.
ScreenRect grid_box(const GridNumbers& grid, CellSize cell);

// Whether `box` (clamped into both) holds other pixels in `a` than in `b`;
// no when it lies outside either or the two differ in size.
bool differs_in(const BgrImage& a, const BgrImage& b, const ScreenRect& box) noexcept;

// Whether two captures hold the same pixels everywhere.
bool same_picture(const BgrImage& a, const BgrImage& b);

// Whether a game's selection mark can stand for "this cell's panel is
// drawn". Learnt during one scan from cells whose panel changed: a selection
// that shows less than kSelectionLead before the new panel (or after it)
// counts for it; one that shows while the old panel still stands for
// kSelectionLead or more (a game that marks the cell at once and draws the
// panel later) rules it out for the rest of the scan, since an identical
// panel could then be the previous item's. A frame or two between the mark
// and the panel, as a fade that starts from the old panel gives, is no lead.
class SelectionTrust {
 public:
  // A cell's new panel came with its selection.
  void came_together() { ++together_; }
  // A cell showed selected while its old panel still stood, and the panel
  // changed later.
  void selection_led() { led_ = true; }
  bool trusted() const { return together_ > 0 && !led_; }

  // What one cell's watching saw, in seconds: when the cell first showed
  // selected and when its panel first showed changed.
  void learn(std::optional<double> selected_at, std::optional<double> changed_at) {
    if (!changed_at || !selected_at) return;
    const double lead = *changed_at - *selected_at;
    if (lead >= kSelectionLead) {
      selection_led();
      longest_lead_ = std::max(longest_lead_, lead);
    } else {
      came_together();
    }
  }
  // Whether this game was seen marking a cell while the old panel still
  // stood: a panel change seen with the selection may then be the end of the
  // previous panel's drawing rather than this cell's answer.
  bool selection_leads() const { return led_; }
  // How long after the selection showed a cell's panel is waited for in such
  // a game: the speed, or twice the longest lead seen if longer, within
  // kStillBound.
  double lead_allowance(double speed) const { return std::min(std::max(speed, 2 * longest_lead_), kStillBound); }

 private:
  int together_ = 0;
  bool led_ = false;
  double longest_lead_ = 0;
};

// Whether a wait until `end` is over at `now`; within a microsecond counts,
// so that the last poll's wait is never too short to move the clock.
inline bool reached(double end, double now) { return end - now < 1e-6; }

// A capture that is black or flat ends the scan with what may cause it.
void check_is_picture(const BgrImage& capture);

// The game as the waits look at it during one scan: its window, the clock,
// the stop, the calibration, the row's capture (how each cell looks
// unselected) and what is learnt of the game's frames.
struct GameView {
  WindowAccess& window;
  const std::optional<WindowHandle>& handle;
  Clock& clock;
  MouseInput& mouse;
  const RunFlag& running;
  const ScanCalibration& cal;
  const BgrImage& row_capture;
  FramePace& pace;
  // How the cell about to be clicked looked right before its click (empty:
  // as in the row's capture). A cell the user left open shows selected in
  // the row's capture, and would show no selection when clicked again.
  BgrImage unselected{};

  // A whole capture of the game window; throws ScanFailure when it is empty
  // or no picture.
  BgrImage capture_panel();
  // Whether the cell at `centre` looks other than before its click (or in
  // the row's capture): the game marks it as the selected one. A cell that
  // looked selected already (or a game that marks nothing) shows no
  // selection.
  bool shows_selected(const BgrImage& capture, ScreenPoint centre) const;
  ScreenRect panel_box() const { return region_box(cal.ocr_region()); }
  ScreenRect icon_box() const { return lock_box(cal.lock_x(), cal.lock_y()); }
  // Whether the panel (OCR region) or the lock icon differ between `a` and `b`.
  bool panel_differs(const BgrImage& a, const BgrImage& b) const {
    return differs_in(a, b, panel_box()) || differs_in(a, b, icon_box());
  }
};

// Looks, one after another, at the clicked cell, the panel and the lock icon
// (the cell first: a frame drawn between the reads then shows the new panel
// with the old cell, never a selection ahead of its panel), keeping when the
// panel and the icon last changed; every look teaches the game's frame pace.
class PanelLooks {
 public:
  // `canvas` is the picture the looks are copied into (the areas only).
  PanelLooks(GameView& view, BgrImage& canvas, ScreenPoint centre);
  // One look; throws ScanFailure when the capture fails. Gives its time.
  double look();
  // Since when the panel and the icon stand as in the last look.
  double still_since() const { return still_since_; }
  // Whether they have stood for the pace's required time at `now`.
  bool proven_still(double now) const { return now - still_since_ >= view_.pace.required_still(); }

 private:
  GameView& view_;
  BgrImage& canvas_;
  std::vector<ScreenRect> areas_;
  BgrImage still_;
  double still_since_ = 0;
};

// Looks until the panel and the icon have stood still for the pace's
// required time (true) or until `deadline` (false); a stop ends it too.
// The last look is in `canvas`; `still_since` says since when it stands.
struct StillWatch {
  bool still = false;
  bool stopped = false;
  double still_since = 0;
};
StillWatch watch_until_still(GameView& view, BgrImage& canvas, ScreenPoint centre, double deadline);

}  // namespace veltrane
