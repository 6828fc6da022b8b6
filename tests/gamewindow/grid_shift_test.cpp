// How far the grid moved between two pictures, on drawn grids: rows that
// differ, rows that all look alike with and without a selected cell, noise, a
// blank area and a picture that is not the grid moved.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "gamewindow/grid_shift.hpp"

namespace veltrane {
namespace {

using Kind = GridShift::Kind;

const char* name_of(Kind k) {
  switch (k) {
    case Kind::clear: return "clear";
    case Kind::ambiguous: return "ambiguous";
    case Kind::mismatch: return "mismatch";
    case Kind::unmeasurable: return "unmeasurable";
  }
  return "?";
}

// An inventory of 9 columns drawn as a game draws it, and the picture of the
// visited rows' box when its contents have moved up by `scroll` pixels.
struct Inventory {
  double pitch = 60;
  int cell = 54;
  bool rows_alike = false;          // every cell drawn the same
  std::optional<int> selected;      // the framed cell's index, if any
  double noise = 0;                 // grey-level noise of the capture

  int box_height() const { return static_cast<int>(std::lround(4 * pitch)) + cell; }
  int box_width() const { return static_cast<int>(std::lround(8 * pitch)) + cell; }

  BgrImage view(int scroll, unsigned seed = 1) const {
    BgrImage img(box_height(), box_width(), CV_8UC3, cv::Scalar(38, 31, 27));
    const int first = std::max(0, static_cast<int>((scroll - pitch) / pitch));
    for (int row = first; row <= first + 7; ++row) {
      for (int col = 0; col < 9; ++col) {
        const int index = row * 9 + col;
        const int top = static_cast<int>(std::lround(row * pitch)) - scroll;
        const cv::Rect r(static_cast<int>(std::lround(col * pitch)), top, cell, cell);
        cv::rectangle(img, r, cv::Scalar(56, 47, 42), cv::FILLED);
        // A picture of the item: where it differs from its neighbours' tells
        // the rows apart, unless all look alike.
        const int kind = rows_alike ? 0 : static_cast<int>((static_cast<unsigned>(index + 1) * 2654435761u >> 16) % 11);
        cv::circle(img, {r.x + cell / 2 + (kind % 4) * 3 - 5, r.y + cell / 3 + kind}, cell / 6 + kind % 3,
                   cv::Scalar(184, 163, 143), cv::FILLED);
        cv::rectangle(img, cv::Rect(r.x, r.y + cell * 82 / 100, cell, cell - cell * 82 / 100),
                      cv::Scalar(40, 190, 230), cv::FILLED);
        if (selected && *selected == index) cv::rectangle(img, r, cv::Scalar(245, 245, 245), 2);
      }
    }
    if (noise > 0) {
      cv::Mat n(img.size(), CV_16SC3);
      cv::theRNG().state = seed;
      cv::randn(n, 0, noise);
      cv::Mat wide;
      img.convertTo(wide, CV_16SC3);
      wide += n;
      wide.convertTo(img, CV_8UC3);
    }
    return img;
  }
};

TEST(GridShift, RowsThatDifferGiveTheShiftToThePixel) {
  const Inventory inv;
  for (int moved : {0, 1, 30, 50, 59, 60, 61, 70, 90, 120, 140, 175, 234, -25}) {
    SCOPED_TRACE("moved " + std::to_string(moved));
    const GridShift s = measure_grid_shift(inv.view(0), inv.view(moved), inv.pitch);
    EXPECT_STREQ(name_of(s.kind), "clear");
    EXPECT_EQ(s.shift, moved);
    EXPECT_EQ(s.mismatch, 0);
  }
}

TEST(GridShift, NoiseOfTheCaptureDoesNotMoveTheAnswer) {
  Inventory inv;
  inv.noise = 4;
  for (int moved : {0, 50, 60, 70, 90, 140}) {
    SCOPED_TRACE("moved " + std::to_string(moved));
    const GridShift s = measure_grid_shift(inv.view(0, 1), inv.view(moved, 2), inv.pitch);
    EXPECT_STREQ(name_of(s.kind), "clear");
    EXPECT_EQ(s.shift, moved);
  }
}

TEST(GridShift, RowsAlikeAreAmbiguousByWholeRowsUnlessTheSelectedCellTells) {
  Inventory alike;
  alike.rows_alike = true;
  for (int moved : {0, 60, 70, 140}) {
    SCOPED_TRACE("moved " + std::to_string(moved));
    const GridShift s = measure_grid_shift(alike.view(0), alike.view(moved), alike.pitch);
    EXPECT_STREQ(name_of(s.kind), "ambiguous");
    // Every fit lies a whole number of rows from the true move, the true one among them.
    EXPECT_NE(std::find(s.candidates.begin(), s.candidates.end(), moved), s.candidates.end());
    EXPECT_GE(s.candidates.size(), 3u);
    for (int c : s.candidates) EXPECT_EQ(((c - moved) % 60 + 60) % 60, 0) << c;
  }
  // The cell clicked last is framed, and the frame moves with its item.
  Inventory framed = alike;
  framed.selected = 4 * 9 + 8;  // 5-9, the last cell before a drag
  for (int moved : {0, 50, 60, 70, 90, 120, 140}) {
    SCOPED_TRACE("framed, moved " + std::to_string(moved));
    const GridShift s = measure_grid_shift(framed.view(0), framed.view(moved), framed.pitch);
    EXPECT_STREQ(name_of(s.kind), "clear");
    EXPECT_EQ(s.shift, moved);
  }
}

TEST(GridShift, WhatCannotBeMeasuredIsSaid) {
  const Inventory inv;
  const BgrImage grid = inv.view(0);
  const BgrImage blank(grid.size(), CV_8UC3, cv::Scalar(30, 30, 30));
  struct Case {
    const char* what;
    BgrImage before, after;
    double pitch;
    Kind want;
  };
  BgrImage covered = inv.view(60).clone();
  cv::rectangle(covered, cv::Rect(40, 30, 380, 200), cv::Scalar(200, 200, 200), cv::FILLED);  // a dialog
  cv::Mat other(grid.size(), CV_8UC3);
  cv::randu(other, 0, 255);
  const Case cases[] = {
      {"a blank area", blank, blank, 60, Kind::unmeasurable},
      {"pictures of different sizes", grid, grid(cv::Rect(0, 0, grid.cols, grid.rows - 1)).clone(), 60,
       Kind::unmeasurable},
      {"an empty picture", BgrImage(), BgrImage(), 60, Kind::unmeasurable},
      {"an area lower than one and a half rows", grid(cv::Rect(0, 0, 200, 80)).clone(),
       grid(cv::Rect(0, 0, 200, 80)).clone(), 60, Kind::unmeasurable},
      {"a pitch that is no pitch", grid, grid, 0, Kind::unmeasurable},
      {"a dialog over most of the grid", grid, covered, 60, Kind::mismatch},
      {"another picture altogether", grid, other, 60, Kind::mismatch},
      {"a grid that went blank", grid, blank, 60, Kind::mismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(name_of(measure_grid_shift(c.before, c.after, c.pitch).kind), name_of(c.want));
  }
}

TEST(GridShift, WholeCapturesAreCutToTheArea) {
  const Inventory inv;
  // The box inside a larger capture, with a panel beside it that changes.
  auto capture = [&](int scroll, int panel) {
    BgrImage whole(inv.box_height() + 100, inv.box_width() + 300, CV_8UC3, cv::Scalar(20, 20, 20));
    inv.view(scroll).copyTo(whole(cv::Rect(30, 50, inv.box_width(), inv.box_height())));
    cv::rectangle(whole, cv::Rect(inv.box_width() + 60, 50, 200, 300), cv::Scalar(panel, panel, panel), cv::FILLED);
    return whole;
  };
  const ScreenRect box{30, 50, inv.box_width(), inv.box_height()};
  const GridShift s = measure_grid_shift(capture(0, 40), capture(60, 200), box, -60.0);
  EXPECT_STREQ(name_of(s.kind), "clear");
  EXPECT_EQ(s.shift, 60);
  EXPECT_STREQ(name_of(measure_grid_shift(capture(0, 40), BgrImage(), box, 60).kind), "unmeasurable");
}

TEST(RowPitch, TheRepeatOfThePictureNotTheCalibrationsClicks) {
  struct Case {
    const char* what;
    Inventory inventory;
    double calibrated;
  };
  Inventory alike;
  alike.rows_alike = true;
  Inventory noisy;
  noisy.noise = 4;
  Inventory framed = alike;
  framed.selected = 44;
  const Case cases[] = {
      {"rows that differ, calibrated right", Inventory{}, 60},
      {"calibrated 3 short", Inventory{}, 57},
      {"calibrated 4 over", Inventory{}, 64},
      {"rows alike", alike, 62},
      {"rows alike, one framed", framed, 58},
      {"noise", noisy, 61},
      {"a pitch between pixels (89.6)", Inventory{.pitch = 89.6, .cell = 80}, 92},
      {"1440p (120)", Inventory{.pitch = 120, .cell = 106}, 117},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<double> p = measure_row_pitch(c.inventory.view(0), c.calibrated);
    ASSERT_TRUE(p);
    EXPECT_NEAR(*p, c.inventory.pitch, 0.15);
    // Contents moved by part of a row repeat alike.
    const std::optional<double> moved = measure_row_pitch(c.inventory.view(37), c.calibrated);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(*moved, c.inventory.pitch, 0.15);
  }
  const Inventory inv;
  const BgrImage blank(inv.view(0).size(), CV_8UC3, cv::Scalar(30, 30, 30));
  EXPECT_FALSE(measure_row_pitch(blank, 60));
  EXPECT_FALSE(measure_row_pitch(inv.view(0).rowRange(0, 100).clone(), 60));
  EXPECT_FALSE(measure_row_pitch(inv.view(0), 0));
  // Nothing repeats near a pitch far from the grid's.
  EXPECT_FALSE(measure_row_pitch(inv.view(0), 150));
}

}  // namespace
}  // namespace veltrane
