#pragma once
// How far the inventory grid moved between two pictures of the same screen
// area, taken before and after a drag. Pure functions.
#include <optional>
#include <vector>

#include "base/types.hpp"

namespace veltrane {

struct GridShift {
  enum class Kind {
    // One shift fits clearly better than every other: `shift`.
    clear,
    // Shifts a whole number of rows apart fit alike (rows that look the same,
    // nothing that tells them apart): `candidates`, `shift` the best of them.
    ambiguous,
    // No shift makes the two pictures agree: the game shows something else
    // (another screen, a dialog, a window over it), not the grid moved.
    mismatch,
    // Nothing to measure by: a blank or uniform picture, pictures of
    // different sizes, or an area lower than one and a half rows.
    unmeasurable,
  };
  Kind kind = Kind::unmeasurable;
  // Pixels the contents moved up (negative: down), where the kind has one.
  int shift = 0;
  // Ambiguous: every shift that fits as well as the best, ascending.
  std::vector<int> candidates;
  // The share of the compared pixels that differ at `shift`, and the best
  // share at a shift at least a quarter row from it (1 when there is none).
  double mismatch = 1;
  double runner_up = 1;
};

// The shift of `after` against `before` (same size, 8-bit BGR): the
// contents' move that best lines the two up, where a pixel differs when its
// three channels differ by more than 48 in sum and only the rows both
// pictures show are compared. Searched from half a row down to the area's
// height less one row up, coarsely, then to the pixel around the best fits.
// `pitch` is the grid's row pitch in pixels (its sign is ignored).
GridShift measure_grid_shift(const BgrImage& before, const BgrImage& after, double pitch);

// The same for two whole captures, each cut to `area` (clamped).
GridShift measure_grid_shift(const BgrImage& before, const BgrImage& after, const ScreenRect& area, double pitch);

// The grid's row pitch as one picture of several rows shows it, to a tenth
// of a pixel or so: the vertical repeat of the picture nearest `calibrated`
// (within 30 %), refined on the largest whole number of rows the picture
// holds. The calibration's pitch comes from two clicks and may be a few
// pixels off, which every drag would add up; this is what a drag of one row
// moves. Nothing when the picture does not repeat there (blank, or less than
// 1.75 rows high).
std::optional<double> measure_row_pitch(const BgrImage& area, double calibrated);

}  // namespace veltrane
