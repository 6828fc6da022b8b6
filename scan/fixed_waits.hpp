#pragma once
// The fixed waits: the speed after a cell's click (twice when the panel still
// stands as before), kLockWait after the lock's click, kDragReleaseWait after
// a drag, each followed by one whole capture.
#include "scan/answer_waits.hpp"
#include "scan/panel_watch.hpp"

namespace veltrane {

class FixedWaits final : public AnswerWaits {
 public:
  explicit FixedWaits(GameView& view) : view_(view) {}
  // The last answer's picture, taken after a whole wait; a capture before
  // the first cell.
  BgrImage before_cell_click(const BgrImage& last, ScreenPoint) override {
    return last.empty() ? view_.window.capture_window(view_.handle) : last;
  }
  PanelAnswer after_cell_click(const CellClick& click) override;
  LockAnswer after_lock_click(double clicked_at) override;
  BgrImage grid_before_drag(const BgrImage& before) override { return before; }
  void after_drag(const BgrImage& grid_before, double released_at) override;

 private:
  GameView& view_;
};

}  // namespace veltrane
