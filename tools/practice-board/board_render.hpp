#pragma once
// Drawing the practice board: the same picture for the window and for tests.
#include <QImage>
#include <QString>

#include "tools/practice-board/board_model.hpp"

namespace board {

// Realism knobs, all off by default.
struct RenderOptions {
  QString font_family = QStringLiteral("Noto Sans CJK SC");
  double noise_sigma = 0.0;  // grey-level noise on the attribute text
  double blur_radius = 0.0;  // box blur of the attribute text, in pixels
  // What a capture of the game can come back as on a troubled display: all
  // black (a capture the system withholds), or washed out (greyed, dark parts
  // lifted), as an HDR screen's picture read without HDR.
  bool blank = false;
  bool washed_out = false;
};

// The colour of a rarity's strip. Gold lies inside the gold rule (hue 30° to
// 70°, saturation and value from 100); the others lie clearly outside it.
QColor rarity_colour(Rarity rarity);

QImage render_board(const BoardModel& model, const RenderOptions& options);

}  // namespace board
