#include "scan/fixed_waits.hpp"

#include <algorithm>

namespace veltrane {

// The speed, and when the panel stands as before, the speed once more. The
// panel's stillness is proven afterwards (PanelProof): a capture once the
// speed is over says nothing of whether the game is still drawing.
PanelAnswer FixedWaits::after_cell_click(const CellClick& click) {
  PanelAnswer a;
  view_.pace.begin_watch();  // nothing of the pace is seen between two waits
  const ScanCalibration& cal = view_.cal;
  const auto take = [&] {
    a.panel = view_.capture_panel();
    const double now = view_.clock.now();
    a.still_since = a.read_at = now;
    a.selected = view_.shows_selected(a.panel, click.centre);
    if (a.selected && !a.selected_at) a.selected_at = now;
    a.same_text = !click.before.empty() && same_in_region(click.before, a.panel, cal.ocr_region());
    if (!a.same_text && !a.changed_at) a.changed_at = now;
  };
  view_.clock.sleep(click.speed);
  if ((a.stopped = !view_.running.is_set())) return a;
  take();
  if (a.same_text) {
    // The game may be slow: one more wait (not too short for a game's answer
    // however small the speed), then the panel must have changed.
    view_.clock.sleep(std::max(click.speed, kSecondWaitFloor));
    if ((a.stopped = !view_.running.is_set())) return a;
    take();
    if (a.same_text) {
      a.nothing_changed = same_picture(click.before, a.panel);
    }
  }
  return a;
}

LockAnswer FixedWaits::after_lock_click(double) {
  LockAnswer answer;
  view_.clock.sleep(kLockWait);
  view_.mouse.move_cursor_by(kLockMoveAway, kLockMoveAway);
  const BgrImage after = view_.window.capture_window(view_.handle);
  if (!after.empty()) {
    check_is_picture(after);
    answer.after = after;
  }
  answer.locked = is_already_locked(after, view_.cal.lock_x(), view_.cal.lock_y());
  return answer;
}

void FixedWaits::after_drag(const BgrImage&, double) { view_.clock.sleep(kDragReleaseWait); }

}  // namespace veltrane
