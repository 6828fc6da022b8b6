#pragma once
// Overlay geometry and calibration values as plain functions, kept apart from
// the widgets so that they can be checked without a screen.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/types.hpp"

namespace veltrane {

// The box a guide picture is scaled down to fit.
inline constexpr int kGuideMaxWidth = 700;
inline constexpr int kGuideMaxHeight = 500;
// A dragged rectangle must be strictly larger than this on both sides.
inline constexpr int kMinSelectionSide = 10;

struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// Integer division rounding towards negative infinity.
int floor_div(int numerator, int denominator);

// The monitor the guide picture is centred on: the primary monitor, or the
// virtual screen when no usable primary monitor is reported.
ScreenRect effective_primary(const ScreenRect& virtual_screen, const ScreenRect& primary);

// A picture scaled down, keeping its aspect ratio, to fit max_width x
// max_height; a picture that already fits keeps its size. Sides are rounded to
// the nearest pixel and never become smaller than 1.
PixelSize fit_picture(PixelSize picture, int max_width = kGuideMaxWidth, int max_height = kGuideMaxHeight);

// Top-left corner of a picture of `picture` size centred on `monitor`.
ScreenPoint centre_on(const ScreenRect& monitor, PixelSize picture);

// The rectangle spanned by two corners, in the same frame, with a
// non-negative width and height.
ScreenRect span_rect(ScreenPoint a, ScreenPoint b);

// What the region overlay reports for a drag from `press` to `release`, both
// in drawing-surface coordinates (offsets from the virtual screen's top-left
// corner): the rectangle in screen coordinates, or nothing when either side
// is kMinSelectionSide pixels or less.
std::optional<ScreenRect> selection_result(ScreenPoint press, ScreenPoint release, const ScreenRect& virtual_screen);

// The record's grid member: an ordered object, p11, p12, rx, ry, rdx, rdy.
using GridCalibration = nlohmann::ordered_json;

// Calibration values as they are stored in the configuration record
// (config/calibration_layout.hpp). Positions are turned from screen
// coordinates into the game-window frame by subtracting the game origin.
nlohmann::ordered_json cell_size_value(const ScreenRect& selection);
nlohmann::ordered_json ocr_region_value(const ScreenRect& selection, ScreenPoint game_origin);
nlohmann::ordered_json lock_value(ScreenPoint pick, ScreenPoint game_origin);
// Grid from the three picks on cells (1, 1), (1, 2) and (2, 1): p11, p12, rx,
// ry, rdx, rdy in that order. Only x of the second pick and y of the third
// are used for the pitch.
GridCalibration grid_value(ScreenPoint p11, ScreenPoint p12, ScreenPoint p21, ScreenPoint game_origin);

// The log line of a calibration step that stores `member`: its name, the value
// it had ("未设置" when it had none) and the new one, for instance
// "网格校准: (150,200)/90/90 → (500,500)/100/120". A value of another shape
// than the step writes is shown as its JSON text.
std::string calibration_change_line(const std::string& member, const nlohmann::ordered_json& old_value,
                                    const nlohmann::ordered_json& new_value);

}  // namespace veltrane
