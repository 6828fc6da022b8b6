#pragma once
// Whether a drag moved the grid by the rows it should, from the shift
// measured between the pictures before and after it (gamewindow/grid_shift),
// and what the scan does next: drag on, correct the next drag, or stop with
// the distance the user should set. Pure; one DragCheck per scan.
#include <optional>
#include <string>

#include "gamewindow/grid_shift.hpp"

namespace veltrane {

struct DragVerdict {
  enum class Kind {
    // The rows stand where they should: the next drag takes `next_distance`.
    fine,
    // The grid moved by another amount, little enough that the row now at the
    // visited place is still the next one: the next drag takes
    // `next_distance`, which makes good the difference, and `log_line` says
    // old → new.
    corrected,
    // The grid did not move at all: the end of the inventory, or a game that
    // did not take the drag.
    not_moved,
    // The grid moved less than a row although the drag, at the ratio of move
    // to drag that the last drag showed (one to one before any), should have
    // moved one: most likely it reached its end. The rows from the visited
    // place down are the last ones, standing `row_offset` lower than the
    // calibration puts them; the drag after them should move nothing (if it
    // moves the grid, the game only moves less than it is dragged).
    reached_end,
    // A row was skipped or comes again, or the picture is no longer the
    // grid's: `log_line` says why (with the distance to set, when that is
    // the cause); the scan stops before its next click.
    stop,
    // The pictures cannot tell (a blank grid, rows that all look alike):
    // `log_line` says so, and the next drag takes `next_distance` unchanged.
    unchecked,
  };
  Kind kind = Kind::unchecked;
  // The distance of the next drag, in pixels.
  long long next_distance = 0;
  // Where the rows stand now against the calibration, in pixels down: add it
  // to the y of every cell visited until the next drag's verdict (the
  // calibrated place is off by this until a drag makes it good).
  int row_offset = 0;
  std::string log_line;
};

namespace drag_text {
// The distance the user should set, in the words the guide explains:
// "翻页距离应为约 N 像素（网格行距 M）".
std::string distance_should_be(long long distance, long long pitch);
// "[翻页] 网格实际移动 S 像素（应为 E），下次翻页距离 D1 → D2 像素"
std::string corrected(int moved, long long expected, long long old_distance, long long new_distance);
// "[停止] 翻页 D 像素后网格移动了 S 像素，应移动一行 E 像素：翻页距离应为约 …"
std::string wrong_rows(long long distance, int moved, long long expected, long long should_be, long long pitch);
// The grid's rows all look alike and none of the shifts that fit brings a
// whole row: "[停止] 翻页 D 像素后网格没有停在整行上（…）：翻页距离应为约 …"
std::string off_the_rows(long long distance, long long should_be, long long pitch);
// "[停止] 翻页后网格区域的画面对不上…"
std::string not_the_grid();
// "[翻页] 无法从画面判断网格移动了多少…，按 D 像素继续"
std::string unchecked(long long distance);
}  // namespace drag_text

class DragCheck {
 public:
  // `pitch`: the calibrated row pitch (rdy); `cell_height`: the calibrated
  // cell height (0 when unknown). A drag should move the contents up by
  // `rows` pitches.
  explicit DragCheck(double pitch, int cell_height = 0, int rows = 1);

  // The distance for the next drag: the user's `setting` until a drag has
  // been corrected, the corrected distance from then on.
  long long next_distance(long long setting) const;

  // After a drag of `distance` pixels whose measured shift is `shift`.
  DragVerdict after_drag(long long distance, const GridShift& shift);

  // How far, at most, the rows may stand from the calibrated place and still
  // be read there (a quarter of the pitch or of the cell, the smaller).
  double tolerance() const { return limit_; }

 private:
  DragVerdict settle(long long distance, int moved);

  double pitch_;
  double expected_;
  double limit_;  // correctable misplacement
  double fine_;   // misplacement left alone
  // How far the rows stand above the calibrated place (negative: below).
  double offset_ = 0;
  // Contents' move per pixel of drag, from the last drag measured.
  std::optional<double> gain_;
  std::optional<long long> corrected_;
};

}  // namespace veltrane
