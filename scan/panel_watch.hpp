#pragma once
// How the scan tells that the game answered a click: the clicked cell shown
// as selected, and whether that selection can be trusted to come with the
// cell's own panel. Pure functions and one small learner.
#include <optional>

#include "base/types.hpp"
#include "gamewindow/pixels.hpp"
#include "scan/scan_rules.hpp"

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
    if (*changed_at - *selected_at >= kSelectionLead) {
      selection_led();
    } else {
      came_together();
    }
  }

 private:
  int together_ = 0;
  bool led_ = false;
};

}  // namespace veltrane
