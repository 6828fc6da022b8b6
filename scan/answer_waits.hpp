#pragma once
// The seam between the scan's steps and the game's timing: the three waits
// for the game's answers (after a cell's click, after the lock's click, after
// a drag). FixedWaits waits the times the user set; WatchingWaits (fast mode)
// looks at the game until it has answered. Each owns its pictures and hands
// back the picture the next cell compares its panel with; the scan keeps that
// one and nothing else.
#include <optional>

#include "base/types.hpp"
#include "gamewindow/pixels.hpp"

namespace veltrane {

struct CellClick {
  const BgrImage& before;  // the game before the click (the last answer's picture)
  ScreenPoint centre;      // the clicked cell, in the game window's frame
  double speed;            // the speed setting: the fixed wait, fast mode's longest
  double clicked_at;       // the clock when the click was sent
};

// What the wait after a cell's click found.
struct PanelAnswer {
  BgrImage panel;                // the picture whose panel is read; the next "before"
  double still_since = 0;        // since when its panel and lock icon stood as they show
  double read_at = 0;            // when it was taken
  bool same_text = false;        // the OCR region stands as before the click
  bool nothing_changed = false;  // and nothing else of what is watched changed
  bool selected = false;         // the clicked cell shows as selected
  bool still_changing = false;   // the panel changed and never stood still within the bound
  bool stopped = false;          // the stop came during the wait
  // When the cell was first seen selected and the panel first seen changed:
  // what teaches the trust in the selection (SelectionTrust::learn).
  std::optional<double> selected_at, changed_at;
};

struct LockAnswer {
  bool locked = false;  // the item reads as locked
  BgrImage after;       // the game as the lock left it (empty: keep the one before)
};

class AnswerWaits {
 public:
  virtual ~AnswerWaits() = default;
  // The picture a cell's panel is compared with, taken right before its
  // click; `last` is the last answer's picture (empty before the first cell).
  virtual BgrImage before_cell_click(const BgrImage& last, ScreenPoint centre) = 0;
  virtual PanelAnswer after_cell_click(const CellClick& click) = 0;
  // After the lock's click: the item's lock read again (only a report; a
  // second click would unlock it). The cursor is moved away before the
  // reading that counts.
  virtual LockAnswer after_lock_click(double clicked_at) = 0;
  // The grid before a drag, which the next row's capture is compared with;
  // `before` is the last answer's picture.
  virtual BgrImage grid_before_drag(const BgrImage& before) = 0;
  // After the drag's release, until the grid may be captured.
  virtual void after_drag(const BgrImage& grid_before, double released_at) = 0;
};

}  // namespace veltrane
