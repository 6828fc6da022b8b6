#include "config/distance_hint.hpp"

#include <cmath>
#include <cstdlib>

#include "config/calibration_layout.hpp"
#include "config/settings.hpp"

namespace veltrane {

namespace {

// How far the pitch may lie from a hint's figure and still agree with it: the
// calibration's two clicks are good to a pixel or two.
constexpr long long kAgrees = 2;

}  // namespace

std::optional<long long> calibrated_pitch(const ScanConfig& record) {
  const CalibrationRead read = read_calibration(record);
  if (!read.grid.value) return std::nullopt;
  const double rdy = std::fabs(read.grid.value->rdy);
  if (!std::isfinite(rdy)) return std::nullopt;
  const long long pitch = std::llround(rdy);
  if (pitch < kDistanceSetting.min || pitch > kDistanceSetting.max) return std::nullopt;
  return pitch;
}

std::string distance_hint(const ScanConfig& record) {
  const std::optional<long long> pitch = calibrated_pitch(record);
  if (!pitch) return kDistanceHintByResolution;
  const std::optional<SizeInPixels> game = read_calibration(record).game_size;
  const auto agrees = [&](long long figure, int height) {
    return std::llabs(*pitch - figure) <= kAgrees && (!game || game->height == height);
  };
  if (agrees(90, 1080) || agrees(140, 1440)) return kDistanceHintByResolution;
  return "推荐 " + std::to_string(*pitch) + "（网格行距）";
}

std::string default_distance_text(const ScanConfig& record) {
  const std::optional<long long> pitch = calibrated_pitch(record);
  return pitch ? std::to_string(*pitch) : std::string(kDistanceSetting.default_text);
}

}  // namespace veltrane
