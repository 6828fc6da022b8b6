#pragma once
// Fast mode's waits: the game is looked at every kPollWait from the click (or
// the release) and the wait ends as soon as it has answered; the fixed times
// are only the longest waits.
#include "scan/answer_waits.hpp"
#include "scan/panel_watch.hpp"

namespace veltrane {

class WatchingWaits final : public AnswerWaits {
 public:
  // `trusted_selection` says whether a selected cell with an unchanged panel
  // may be taken as an identical item (SelectionTrust).
  WatchingWaits(GameView& view, const SelectionTrust& trust) : view_(view), trust_(trust) {}
  // A fresh look at the cell, the panel and the icon: the last answer may
  // have been taken before the game finished drawing it (after a lock), and a
  // click whose answer comes late must find the panel as it stood.
  BgrImage before_cell_click(const BgrImage& last, ScreenPoint centre) override;
  PanelAnswer after_cell_click(const CellClick& click) override;
  LockAnswer after_lock_click(double clicked_at) override;
  BgrImage grid_before_drag(const BgrImage& before) override;
  void after_drag(const BgrImage& grid_before, double released_at) override;

 private:
  GameView& view_;
  const SelectionTrust& trust_;
  void start_canvas();
  // The row capture with the areas watched brought up to date.
  BgrImage canvas_;
  const unsigned char* canvas_row_ = nullptr;  // the row capture it started from
};

}  // namespace veltrane
