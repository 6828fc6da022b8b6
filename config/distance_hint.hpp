#pragma once
// The scroll distance that the grid calibration suggests: one row pitch, and
// the hint the main window shows under the distance entry.
#include <optional>
#include <string>

#include "config/config_store.hpp"

namespace veltrane {

// The window's hint from before a grid is calibrated, for a game at 1080p
// and at 2K.
inline constexpr const char* kDistanceHintByResolution = "1080p推荐90 2k推荐140";

// The calibrated row pitch (grid rdy) in whole pixels, when the record holds
// a grid whose pitch is a usable distance; nothing otherwise.
std::optional<long long> calibrated_pitch(const ScanConfig& record);

// The hint under the distance entry. Without a calibrated grid, or where the
// pitch agrees with it (about 90 for a game 1080 high, about 140 for one 1440
// high, the game's height unknown counting as either), the hint by
// resolution; otherwise "推荐 N（网格行距）" with the calibrated pitch.
std::string distance_hint(const ScanConfig& record);

// The distance entry's text when the record has none: the calibrated pitch,
// else the setting's default ("90").
std::string default_distance_text(const ScanConfig& record);

}  // namespace veltrane
