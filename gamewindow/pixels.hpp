#pragma once
// Pixel tests on captures and the OCR panel preparation. Pure functions.
#include <optional>

#include "base/types.hpp"

namespace veltrane {

struct CellSize {
  int width = 0;
  int height = 0;
};

struct OcrRegion {
  double x = 0, y = 0, width = 0, height = 0;
};

// Rows row0..row1 and columns col0..col1 (ends excluded) of `image`, each
// bound brought into the image first; empty when nothing is left. The cut
// shares the image's pixels.
BgrImage clamped_cut(const BgrImage& image, long long row0, long long row1, long long col0, long long col1);

// Rows y-hh..y+hh and columns x-hw..x+hw (ends excluded, hw = width/2,
// hh = height/2 truncated), clamped; may be empty. Never throws.
BgrImage crop_cell(const BgrImage& capture, int x, int y, CellSize size);

// Gold rarity: more than 5 % of the pixels of the rows from int(0.7 * h) down
// are in HSV 15-35 / 100-255 / 100-255. Never throws; no on any failure.
bool is_gold(const BgrImage& cell);

// The mean colour (blue, green, red) of the rows is_gold examines; nothing
// when there are none. Never throws.
std::optional<cv::Vec3b> gold_strip_colour(const BgrImage& cell) noexcept;

// What a capture that is not empty can be instead of a picture of the game:
// black (no sampled pixel above grey 16 in any channel) or one flat colour
// (every sampled pixel within 4 levels of the first in each channel). Every
// fourth pixel of every fourth row is sampled. `colour` is the first
// sample's. An empty capture or one of another type is `none`.
struct PictureCheck {
  enum Fault { none, black, flat } fault = none;
  cv::Vec3b colour;
};
PictureCheck check_picture(const BgrImage& capture) noexcept;

// Already locked: less than 20 % of the 40 x 40 window around the truncated
// lock position (clamped) is brighter than grey 200. Never throws; no (not
// locked) on any failure.
bool is_already_locked(const BgrImage& capture, double lock_x, double lock_y);

// The OCR region cut (each end summed before truncation, clamped), grey,
// enlarged 1.5x nearest-neighbour: the panel in the form the OCR engine
// reads (OcrEngine::recognize_grey). Throws std::runtime_error with a
// description when the cut is empty or the capture is not an 8-bit
// three-channel image.
GreyImage prepare_panel_grey(const BgrImage& capture, const OcrRegion& region);

// The same panel in three channels, each holding the grey level.
BgrImage prepare_panel(const BgrImage& capture, const OcrRegion& region);

// Whether two captures of the same size hold the same pixels in the OCR
// region (cut as prepare_panel cuts it). Never throws; no on any failure or
// when the region lies outside the captures.
bool same_in_region(const BgrImage& a, const BgrImage& b, const OcrRegion& region) noexcept;

}  // namespace veltrane
