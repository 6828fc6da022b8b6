#include "scan/scan_control.hpp"

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "scan/scan_loop.hpp"
#include "scan/scan_rules.hpp"
#include "util/log.hpp"

namespace veltrane {

ScanControl::ScanControl(ConfigRecord& config, std::filesystem::path corrections_file, ScanServices services,
                         ScanControlHooks hooks)
    : config_(config),
      corrections_file_(std::move(corrections_file)),
      services_(std::move(services)),
      hooks_(std::move(hooks)),
      running_(std::make_shared<RunFlag>()) {
  const ScanServices& s = services_;
  if (!s.window || !s.mouse || !s.clock || !s.normalizer || !s.sink || !s.settings || !s.debug_gold_var ||
      !s.weapon_list) {
    throw std::invalid_argument("ScanControl: 缺少扫描服务");
  }
}

bool ScanControl::start_thread() {
  if (running_->is_set()) return false;  // a scan is under way; the button is disabled anyway
  if (!config_.is_complete()) {
    if (hooks_.boxes) hooks_.boxes->show(BoxKind::warning, scan_text::kIncompleteTitle, scan_text::kIncompleteText);
    return false;
  }
  if (hooks_.table_problem) {
    if (const std::optional<std::string> problem = hooks_.table_problem()) {
      services_.sink->gui_log("[错误] " + *problem, LogTag::red);
      if (hooks_.boxes) hooks_.boxes->show(BoxKind::warning, "武器表不可用", *problem);
      return false;
    }
  }
  try {
    config_.save();
    services_.normalizer->install(load_corrections(corrections_file_));
  } catch (const std::exception& e) {
    log::error("start_thread", e.what());
    return false;
  }

  // The calibration is read here, as the scan starts.
  ScanCalibration calibration(config_.data());

  // The program stays on top: a click meant for the game that fell on one of
  // its windows would press its own buttons.
  KeepClearOutcome clear;
  if (hooks_.keep_windows_clear) {
    if (const std::optional<ScanReach> where = reach(calibration)) clear = hooks_.keep_windows_clear(*where);
  }
  if (clear.still_covered) {
    services_.sink->gui_log(scan_text::own_window_in_the_way(*clear.still_covered), LogTag::red);
    return false;
  }

  if (clear.moved) services_.window->uncovered(clear.uncovered);

  if (hooks_.clear_panes) hooks_.clear_panes();
  services_.sink->gui_log(scan_text::kStartLine, LogTag::blue);
  if (clear.moved) services_.sink->gui_log(scan_text::kMovedAside, LogTag::blue);
  running_->set();
  if (hooks_.show_scanning) hooks_.show_scanning();

  // The worker holds shared ownership of everything it touches; detached, it
  // never keeps the process alive.
  auto job = [services = services_, running = running_, calibration = std::move(calibration)]() {
    run_task(calibration, services, *running);
  };
  try {
    std::thread(std::move(job)).detach();
  } catch (const std::exception& e) {
    log::error("start_thread", e.what());
    services_.sink->gui_log(scan_text::failure(std::string("无法启动扫描线程: ") + e.what()), LogTag::red);
    running_->finish([this] { services_.sink->return_start_button(); });
    return false;
  }
  return true;
}

std::optional<ScanReach> ScanControl::reach(const ScanCalibration& calibration) const {
  const std::optional<ScreenPoint> origin = services_.window->get_game_rect();
  if (!origin) return std::nullopt;
  std::optional<long long> distance;
  try {
    distance = parse_distance(services_.settings->dist_var.get());
  } catch (const ScanFailure&) {
    // The scan ends at its first row for this; no drag to keep clear of.
  }
  try {
    return scan_reach(calibration.grid(), calibration.lock_x(), calibration.lock_y(), *origin, distance);
  } catch (const ScanFailure&) {
    return std::nullopt;
  }
}

void ScanControl::on_press(const TypedKey& key) {
  if (key.typed != "b") return;
  running_->stop_if_set([this] { services_.sink->gui_log(scan_text::kStopLine, LogTag::red); });
}

}  // namespace veltrane
