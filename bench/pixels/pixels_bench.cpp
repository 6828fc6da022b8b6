// The pixel work of one grid row on a 1920 x 1080 capture: nine cell cuts
// with their gold tests, the lock test, and the preparation of a 600 x 400
// attribute panel; and the measurement of a drag's shift and of the row pitch.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "gamewindow/grid_shift.hpp"
#include "gamewindow/pixels.hpp"

namespace veltrane {
namespace {

constexpr CellSize kCell{118, 140};
constexpr int kFirstX = 250, kFirstY = 310, kPitchX = 130;

// Noise with gold strips in the lower part of each cell of the first row, as
// a capture of a row of gold items looks to the tests.
const BgrImage& capture() {
  static const BgrImage image = [] {
    BgrImage m(1080, 1920, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    for (int i = 0; i < 9; ++i) {
      const int x = kFirstX + i * kPitchX - kCell.width / 2;
      m(cv::Rect(x, kFirstY + 30, kCell.width, 36)).setTo(cv::Scalar(0, 200, 255));
    }
    return m;
  }();
  return image;
}

void BM_GoldTestsOfOneRow(benchmark::State& state) {
  const BgrImage& shot = capture();
  int gold = 0;
  for (auto _ : state) {
    gold = 0;
    for (int i = 0; i < 9; ++i) gold += is_gold(crop_cell(shot, kFirstX + i * kPitchX, kFirstY, kCell));
    benchmark::DoNotOptimize(gold);
  }
  if (gold != 9) state.SkipWithError("the row's cells should all be gold");
}
BENCHMARK(BM_GoldTestsOfOneRow)->Unit(benchmark::kMicrosecond);

void BM_LockTest(benchmark::State& state) {
  const BgrImage& shot = capture();
  for (auto _ : state) benchmark::DoNotOptimize(is_already_locked(shot, 1291, 268));
}
BENCHMARK(BM_LockTest)->Unit(benchmark::kMicrosecond);

void BM_PreparePanel600x400(benchmark::State& state) {
  const BgrImage& shot = capture();
  for (auto _ : state) {
    BgrImage panel = prepare_panel(shot, {812, 240, 600, 400});
    benchmark::DoNotOptimize(panel.data);
  }
}
BENCHMARK(BM_PreparePanel600x400)->Unit(benchmark::kMicrosecond);

// The box of the five visited rows of a grid with row pitch `pitch` (cells
// 0.9 of it), its contents moved up by `scroll`; each item's picture a
// pseudo-random spot, or all alike but the cell clicked last.
BgrImage grid_box_picture(int pitch, int scroll, bool alike) {
  const int cell = pitch * 9 / 10;
  BgrImage img(4 * pitch + cell, 8 * pitch + cell, CV_8UC3, cv::Scalar(38, 31, 27));
  for (int row = 0; row < 9; ++row) {
    for (int col = 0; col < 9; ++col) {
      const int index = row * 9 + col;
      const cv::Rect r(col * pitch, row * pitch - scroll, cell, cell);
      cv::rectangle(img, r, cv::Scalar(56, 47, 42), cv::FILLED);
      const int kind = alike ? 0 : static_cast<int>((static_cast<unsigned>(index + 1) * 2654435761u >> 16) % 11);
      cv::circle(img, {r.x + cell / 2 + kind * 2 - 10, r.y + cell / 3 + kind}, cell / 6, cv::Scalar(184, 163, 143),
                 cv::FILLED);
      cv::rectangle(img, cv::Rect(r.x, r.y + cell * 4 / 5, cell, cell / 5), cv::Scalar(40, 190, 230), cv::FILLED);
      if (index == 44) cv::rectangle(img, r, cv::Scalar(245, 245, 245), 2);
    }
  }
  return img;
}

// One drag's measurement: the grid of 720p (pitch 60), 1080p (90) and 1440p
// (120) moved by a row and a sixth, its rows differing (0) or alike (1).
void BM_GridShiftAfterADrag(benchmark::State& state) {
  const int pitch = static_cast<int>(state.range(0));
  const bool alike = state.range(1) != 0;
  const int moved = pitch + pitch / 6;
  const BgrImage before = grid_box_picture(pitch, 0, alike), after = grid_box_picture(pitch, moved, alike);
  GridShift s;
  for (auto _ : state) {
    s = measure_grid_shift(before, after, pitch);
    benchmark::DoNotOptimize(s.shift);
  }
  if (s.kind != GridShift::Kind::clear || s.shift != moved) state.SkipWithError("the shift should be clear");
}
BENCHMARK(BM_GridShiftAfterADrag)
    ->ArgsProduct({{60, 90, 120}, {0, 1}})
    ->ArgNames({"pitch", "alike"})
    ->Unit(benchmark::kMillisecond);

void BM_RowPitch(benchmark::State& state) {
  const int pitch = static_cast<int>(state.range(0));
  const BgrImage box = grid_box_picture(pitch, 0, false);
  std::optional<double> p;
  for (auto _ : state) {
    p = measure_row_pitch(box, pitch + 3);
    benchmark::DoNotOptimize(p);
  }
  if (!p || std::abs(*p - pitch) > 0.2) state.SkipWithError("the pitch should be found");
}
BENCHMARK(BM_RowPitch)->Arg(60)->Arg(90)->Arg(120)->ArgName("pitch")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
