#pragma once
// The scan worker's body: walks the grid row by row, opens every gold cell,
// reads its panel, locks fitting items and drags the grid from the fifth row
// on. Plain code over the ports; no toolkit and no OS calls.
#include <atomic>

#include "config/live_text.hpp"
#include "ocr/ocr_port.hpp"
#include "platform/ports.hpp"
#include "recognition/normalizer.hpp"
#include "scan/log_sink.hpp"
#include "scan/scan_rules.hpp"
#include "scan/scan_state.hpp"

namespace veltrane {

struct ScanPorts {
  WindowAccess& window;
  MouseInput& mouse;
  Clock& clock;
  OcrEngine* ocr;  // null when the engine could not be made: the first gold cell fails
  const TextNormalizer& normalizer;
  LogSink& sink;
  const LiveText& speed_var;
  const LiveText& dist_var;
  const std::atomic<bool>& debug_gold_var;  // yes: every cell counts as gold
  const WeaponList& weapon_list;
  RunFlag& running;
};

// Runs one scan to its end. Never throws: every end — a cell that is not gold,
// the stop key, an empty row capture, any failure — goes through the same
// last steps: the failure line if any, `running` cleared, and the start
// button's return handed to the sink after the last line.
void run_task(const ScanCalibration& calibration, ScanPorts& ports) noexcept;

}  // namespace veltrane
