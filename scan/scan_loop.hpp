#pragma once
// The scan worker's body: walks the grid row by row, opens every gold cell,
// reads its panel, locks fitting items and drags the grid from the fifth row
// on. Plain code over the ports; no toolkit and no OS calls.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "config/live_text.hpp"
#include "ocr/ocr_port.hpp"
#include "platform/ports.hpp"
#include "recognition/normalizer.hpp"
#include "recognition/weapon_table.hpp"
#include "scan/failure_pictures.hpp"
#include "scan/log_sink.hpp"
#include "scan/scan_calibration.hpp"
#include "scan/scan_reach.hpp"
#include "scan/scan_state.hpp"

namespace veltrane {

// Everything a scan touches. Shared, because the worker runs on a detached
// thread and holds what it uses until it ends. Filled by name:
// ScanServices{.window = ..., .mouse = ..., ...}.
struct ScanServices {
  std::shared_ptr<WindowAccess> window;
  std::shared_ptr<MouseInjector> mouse;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<OcrEngine> ocr;  // null when the engine could not be made: the first gold cell fails
  std::shared_ptr<TextNormalizer> normalizer;
  std::shared_ptr<LogSink> sink;  // both panes and the start button's return, one ordered hand-over
  std::shared_ptr<const LiveSettings> settings;              // the four setting texts (config/bound_settings.hpp)
  std::shared_ptr<const std::atomic<bool>> gold_check_off;  // "关闭金色识别": every cell counts as gold
  std::shared_ptr<const WeaponTableStore> weapon_table;
  // Where each scan's record file goes ("scans" in the working folder);
  // empty: no record.
  std::filesystem::path record_folder;
  // The time of day for the record; the system's when empty.
  std::function<std::chrono::system_clock::time_point()> wall_clock;
  std::shared_ptr<FailurePictures> pictures;  // pictures of what went wrong; null: none kept
  // A read-only scan: every step as usual, but no lock is ever clicked. Read
  // from the setting once, when the scan starts.
  bool read_only = false;
  // Called on the scan's thread when one of the program's own windows lies
  // over a click point (the game moved under it): moves them clear of what
  // the scan reaches from the game's new place and says what became of
  // them. Empty: nothing is moved, and the click is refused.
  std::function<KeepClearOutcome(const ScanReach&)> clear_own_windows;
};

// Runs one scan to its end. Never throws: every end — a cell that is not gold,
// the stop key, an empty row capture, any failure — goes through the same
// last steps: the failure line if any, `running` cleared, and the start
// button's return handed to the sink after the last line.
void run_task(const ScanCalibration& calibration, const ScanServices& services, RunFlag& running) noexcept;

}  // namespace veltrane
