// The pixel work of one grid row on a 1920 x 1080 capture: nine cell cuts
// with their gold tests, the lock test, and the preparation of a 600 x 400
// attribute panel.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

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

}  // namespace
}  // namespace veltrane

BENCHMARK_MAIN();
