#pragma once
// The speed and distance texts as the scan reads them.
#include <string_view>

#include "scan/scan_failure.hpp"

namespace veltrane {

// The speed text as the settings table checks it (config/settings.hpp):
// empty gives 0.3; otherwise seconds from 0 to 10 in decimal notation, white
// space around it allowed. Throws ScanFailure with the check's sentence for
// anything else.
double parse_speed(std::string_view text);

// The distance text likewise: empty gives 200; otherwise a whole number of
// pixels from 1 to 16384. Throws ScanFailure for anything else, 90.5
// included.
long long parse_distance(std::string_view text);

}  // namespace veltrane
