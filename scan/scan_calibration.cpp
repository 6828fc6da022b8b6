#include "scan/scan_calibration.hpp"

namespace veltrane {

ScanCalibration::ScanCalibration(const CalibrationRead& read)
    : ocr_region_(read.ocr_region, [](const RegionNumbers& r) { return OcrRegion{r.x, r.y, r.width, r.height}; }),
      grid_(read.grid, [](const GridNumbers& g) { return g; }),
      lock_(read.lock, [](const LockPosition& l) { return l; }),
      cell_size_(read.cell_size, [](const SizeInPixels& s) { return CellSize{s.width, s.height}; }) {
  if (read.game_size) game_size_ = ClientSize{read.game_size->width, read.game_size->height};
}

int to_pixel(double value, const char* what) {
  if (const auto pixel = whole_pixel(value)) return *pixel;
  throw ScanFailure(pixel_out_of_range(what));
}

ScreenPoint cell_centre(const GridNumbers& grid, long long row, int column) {
  const double place = static_cast<double>(row < kLastRowPosition ? row : kLastRowPosition);
  return {to_pixel(grid.rx + column * grid.rdx, "格子"), to_pixel(grid.ry + place * grid.rdy, "格子")};
}

ScreenPoint drag_start(const GridNumbers& grid, ScreenPoint origin) {
  return {to_pixel(origin.x + grid.rx + kLastRowPosition * grid.rdx, "滑动起点"),
          to_pixel(origin.y + grid.ry + kLastRowPosition * grid.rdy, "滑动起点")};
}

std::vector<int> drag_positions(int sy, long long distance) {
  std::vector<int> ys;
  ys.reserve(kDragMoves);
  for (int s = 0; s < kDragMoves; ++s) {
    const double share = static_cast<double>(s) / 15.0;
    ys.push_back(to_pixel(static_cast<double>(sy) - static_cast<double>(distance) * share, "滑动"));
  }
  return ys;
}

}  // namespace veltrane
