#pragma once
// The calibration as the scan holds it (config/calibration_layout.hpp reads
// the record), and the places of the walk worked out from it: cell centres
// and the drag's path. Everything here is pure.
#include <optional>
#include <string>
#include <vector>

#include "base/types.hpp"
#include "config/calibration_layout.hpp"
#include "config/config_store.hpp"
#include "gamewindow/pixels.hpp"
#include "platform/ports.hpp"
#include "scan/scan_failure.hpp"

namespace veltrane {

// The walk: nine cells a row; rows from the fifth (kLastRowPosition) on are
// all visited at the fifth row's place. After the lock's click the cursor
// moves kLockMoveAway pixels right and down, off the icon. A drag presses at
// the fifth row's fifth cell and moves kDragMoves times (its waits:
// scan/scan_timings.hpp).
inline constexpr int kCellsPerRow = 9;
inline constexpr int kLastRowPosition = 4;
inline constexpr int kLockMoveAway = 50;
inline constexpr int kDragMoves = 16;

// One calibration value as the scan read it when it started: the value, or
// the description of why the record's member does not have its shape.
template <class T>
class CalibrationValue {
 public:
  template <class Stored, class Convert>
  CalibrationValue(const MemberRead<Stored>& read, Convert convert) : failure_(read.problem) {
    if (read.value) value_ = convert(*read.value);
  }

  // The value; throws ScanFailure with the description when there is none.
  const T& get() const {
    if (!value_) throw ScanFailure(failure_);
    return *value_;
  }

 private:
  std::optional<T> value_;
  std::string failure_;
};

// The calibration, read once from the record when the scan starts
// (config/calibration_layout.hpp). A member of the wrong shape does not fail
// here: it fails, naming the member, where the scan first uses it.
class ScanCalibration {
 public:
  ScanCalibration() : ScanCalibration(ScanConfig::object()) {}
  explicit ScanCalibration(const ScanConfig& data) : ScanCalibration(read_calibration(data)) {}

  const GridNumbers& grid() const { return grid_.get(); }
  const CellSize& cell_size() const { return cell_size_.get(); }
  const OcrRegion& ocr_region() const { return ocr_region_.get(); }
  double lock_x() const { return lock_.get().x; }
  double lock_y() const { return lock_.get().y; }
  // The game window's client size when it was calibrated (game_size); nothing
  // in a record from before it was kept, or when the member has another shape.
  const std::optional<ClientSize>& game_size() const { return game_size_; }

 private:
  explicit ScanCalibration(const CalibrationRead& read);

  CalibrationValue<OcrRegion> ocr_region_;
  CalibrationValue<GridNumbers> grid_;
  CalibrationValue<LockPosition> lock_;
  CalibrationValue<CellSize> cell_size_;
  std::optional<ClientSize> game_size_;
};

// Truncates toward zero to a whole number of pixels; throws ScanFailure when
// the value is not finite or does not fit.
int to_pixel(double value, const char* what);

// Centre of the cell at (row counter, column index) in the game-window frame;
// rows from the fifth on are all visited at the fifth row's place.
ScreenPoint cell_centre(const GridNumbers& grid, long long row, int column);

// Where a drag starts on screen: the centre of the cell at row index 4,
// column index 4, plus the origin.
ScreenPoint drag_start(const GridNumbers& grid, ScreenPoint origin);

// The sixteen y positions of a drag from `sy` up by `distance`.
std::vector<int> drag_positions(int sy, long long distance);

}  // namespace veltrane
