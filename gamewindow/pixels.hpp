#pragma once
// Pixel tests on captures and the OCR panel preparation. Pure functions.
#include "platform/ports.hpp"

namespace veltrane {

struct CellSize {
  int width = 0;
  int height = 0;
};

struct OcrRegion {
  double x = 0, y = 0, width = 0, height = 0;
};

// Rows y-hh..y+hh and columns x-hw..x+hw (ends excluded), clamped; may be empty.
BgrImage crop_cell(const BgrImage& capture, int x, int y, CellSize size);

// Never throws; no on any failure.
bool is_gold(const BgrImage& cell);

// Never throws; no (not locked) on any failure.
bool is_already_locked_bg(const BgrImage& capture, double lock_x, double lock_y);

// Grey, enlarged 1.5x nearest-neighbour, back to three channels. Throws
// std::runtime_error when the cut is empty.
BgrImage prepare_panel(const BgrImage& capture, const OcrRegion& region);

}  // namespace veltrane
