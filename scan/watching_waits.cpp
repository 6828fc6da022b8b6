#include "scan/watching_waits.hpp"

#include <algorithm>

namespace veltrane {

void WatchingWaits::start_canvas() {
  // At each row the canvas starts again from the row's capture.
  if (canvas_row_ == view_.row_capture.data && canvas_.size() == view_.row_capture.size()) return;
  view_.row_capture.copyTo(canvas_);
  canvas_row_ = view_.row_capture.data;
}

BgrImage WatchingWaits::before_cell_click(const BgrImage& last, ScreenPoint centre) {
  start_canvas();
  BgrImage before = last.empty() ? canvas_.clone() : last.clone();
  const std::vector<ScreenRect> areas{selection_box(view_.cal.grid(), view_.cal.cell_size(), centre),
                                      view_.panel_box(), view_.icon_box()};
  if (!view_.window.capture_areas(view_.handle, areas, before)) return last;
  if (last.empty() || !view_.panel_differs(last, before)) return before;
  // The panel moved on since the last answer was proven (a stall longer than
  // any seen): the click waits until it stands, so that only this click's
  // answer can count as a change.
  before.copyTo(canvas_);
  const StillWatch w = watch_until_still(view_, canvas_, centre, view_.clock.now() + kStillBound);
  return w.still ? canvas_.clone() : before;
}

// Reads the panel once the game answered this click (its panel changed, or
// the cell shows selected where that can be trusted) and the panel and the
// icon have stood still for the stillness the game's pace asks for (not in
// the middle of a fade, nor in a stall of it; watching each change to its
// end teaches the pace its stalls), or for kSelectionLead after the
// selection for an unchanged panel. The speed is the longest wait for an answer; a panel that changed
// and is still changing then is watched up to kStillBound from the click.
PanelAnswer WatchingWaits::after_cell_click(const CellClick& click) {
  PanelAnswer a;
  start_canvas();
  PanelLooks looks(view_, canvas_, click.centre);
  const double ceiling = click.clicked_at + click.speed;
  double bound = click.clicked_at + std::max(click.speed, kStillBound);
  // Where the game marks a cell before it draws its panel: the panel as it
  // stands, proven still, once the cell shows selected. The game has taken
  // the click by then, and whatever the previous panel still had to draw
  // (a starved game finishes a fade late, at once with the selection) is
  // drawn; this cell's answer is a change from it. A change that does not
  // come within the lead allowance from the selection leaves the cell not
  // read: a missed lock that is said, never a wrong one.
  const bool leads = trust_.selection_leads();
  BgrImage settled;
  std::optional<double> settled_until;
  for (;;) {
    const double now = looks.look();
    const bool changed = click.before.empty() || !same_in_region(click.before, canvas_, view_.cal.ocr_region());
    a.selected = view_.shows_selected(canvas_, click.centre);
    if (a.selected && !a.selected_at) a.selected_at = now;
    if (!a.selected) a.selected_at.reset();
    const double still_for = now - looks.still_since();
    bool answered = true, ambiguous = false;
    if (leads && !click.before.empty()) {
      if (settled.empty()) {
        // Not before the cell shows selected: until the game has taken the
        // click, a change is the previous panel's (a starved game's late end).
        answered = false;
        if (a.selected && still_for >= view_.pace.required_still()) {
          settled = canvas_.clone();
          settled_until = *a.selected_at + trust_.lead_allowance(click.speed);
          bound = std::max(bound, *settled_until);
        }
      } else if (view_.panel_differs(settled, canvas_)) {
        // This cell's answer: what the selection lead is learnt from.
        if (!a.changed_at) a.changed_at = now;
      } else {
        answered = false;
      }
      if (!settled.empty() && !answered && reached(*settled_until, now)) {
        // No answer after the settled panel: it came with the selection, or
        // it is the previous panel's late end and this cell's panel is later
        // still. The two cannot be told apart: not read (said), never locked.
        ambiguous = true;
      }
    } else if (changed && !a.changed_at) {
      a.changed_at = now;
    }
    // A changed panel is read once it stands; an unchanged one with the
    // cell selected (an identical item) once it has stood kSelectionLead
    // since the selection showed, as the trust in the selection allows.
    // Where the game is known to mark the clicked cell with its panel, a
    // changed panel is this click's only once the cell shows selected: the
    // end of the previous item's fade after a stall is not.
    const bool drawn = changed ? still_for >= view_.pace.required_still() && (a.selected || !trust_.trusted()) &&
                                     answered
                               : a.selected && trust_.trusted() &&
                                     now - std::max(looks.still_since(), a.selected_at.value_or(now)) >= kSelectionLead;
    const bool ceiling_reached = reached(ceiling, now);
    // At the ceiling an unchanged panel is the answer (none came); a changed
    // one still moving is watched on, up to the bound.
    if (ambiguous) {
      a.panel = canvas_.clone();
      check_is_picture(a.panel);
      a.still_since = looks.still_since();
      a.read_at = now;
      a.same_text = true;  // not read: nothing shows this cell's own panel
      return a;
    }
    if (drawn || (ceiling_reached && !changed) || reached(bound, now)) {
      a.panel = canvas_.clone();
      check_is_picture(a.panel);
      a.still_since = looks.still_since();
      a.read_at = now;
      a.same_text = !changed;
      a.nothing_changed = !changed && !a.selected;
      a.still_changing = changed && !drawn;
      return a;
    }
    const double next = ceiling_reached ? bound : ceiling;
    view_.clock.sleep(std::min(kPollWait, next - now));
    if ((a.stopped = !view_.running.is_set())) return a;
  }
}

// Looks at the lock icon until it reads locked, at most kLockWait from the
// click; that reading is also the lock's check. The OCR region is read with
// it, so that the next cell compares its panel with what the game shows
// after the lock, as a whole capture would.
LockAnswer WatchingWaits::after_lock_click(double clicked_at) {
  LockAnswer answer;
  const std::vector<ScreenRect> areas{view_.icon_box(), view_.panel_box()};
  start_canvas();
  for (;;) {
    if (!view_.window.capture_areas(view_.handle, areas, canvas_)) break;
    answer.locked = is_already_locked(canvas_, view_.cal.lock_x(), view_.cal.lock_y());
    const double now = view_.clock.now();
    if (answer.locked || reached(clicked_at + kLockWait, now) || !view_.running.is_set()) break;
    view_.clock.sleep(std::min(kPollWait, clicked_at + kLockWait - now));
  }
  view_.mouse.move_cursor_by(kLockMoveAway, kLockMoveAway);
  answer.after = canvas_.clone();
  return answer;
}

BgrImage WatchingWaits::grid_before_drag(const BgrImage& before) {
  start_canvas();
  if (view_.window.capture_areas(view_.handle, {grid_box(view_.cal.grid(), view_.cal.cell_size())}, canvas_)) {
    return canvas_.clone();
  }
  return before;
}

// Looks at the grid until it has moved from `grid_before` and stood still for
// kGridStill, at most kDragReleaseWait.
void WatchingWaits::after_drag(const BgrImage& grid_before, double released_at) {
  const ScreenRect box = grid_box(view_.cal.grid(), view_.cal.cell_size());
  const std::vector<ScreenRect> areas{box};
  start_canvas();
  BgrImage still;
  double still_since = released_at;
  for (;;) {
    if (!view_.window.capture_areas(view_.handle, areas, canvas_)) return;  // the row capture says why
    const double now = view_.clock.now();
    if (still.empty() || differs_in(still, canvas_, box)) {
      canvas_.copyTo(still);
      still_since = now;
    }
    const bool moved = differs_in(grid_before, canvas_, box);
    if ((moved && now - still_since >= kGridStill) || reached(released_at + kDragReleaseWait, now)) return;
    if (!view_.running.is_set()) return;
    view_.clock.sleep(std::min(kPollWait, released_at + kDragReleaseWait - now));
  }
}

}  // namespace veltrane
