#include "scan/scan_control.hpp"

#include <exception>
#include <stdexcept>
#include <thread>
#include <utility>

#include "config/bound_settings.hpp"
#include "config/settings.hpp"
#include "scan/scan_loop.hpp"
#include "scan/scan_settings.hpp"
#include "scan/scan_text.hpp"
#include "util/files.hpp"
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
  if (!s.window || !s.mouse || !s.clock || !s.normalizer || !s.sink || !s.settings || !s.gold_check_off ||
      !s.weapon_table) {
    throw std::invalid_argument("ScanControl: 缺少扫描服务");
  }
}

ScanControl::~ScanControl() { stop_and_wait(std::chrono::seconds(10)); }

bool ScanControl::start_scan() {
  if (running_->is_set()) return false;  // a scan is under way; the button is disabled anyway
  if (!config_.is_complete()) {
    if (hooks_.boxes) hooks_.boxes->show(BoxKind::warning, kIncompleteTitle, kIncompleteText);
    return false;
  }
  if (hooks_.table_problem) {
    if (const std::optional<std::string> problem = hooks_.table_problem()) {
      refuse("武器表不可用", *problem);
      return false;
    }
  }
  if (const std::optional<std::string> problem = settings_problem()) {
    if (hooks_.boxes) hooks_.boxes->show(BoxKind::warning, kSettingsRefusedTitle, *problem + "\n" + kSettingsRefusedTail);
    return false;
  }
  // Neither failure may pass unseen: the scan does not start, and the user
  // is told which file and what to do.
  try {
    config_.save();
  } catch (const std::exception& e) {
    log::error("start_scan", e.what());
    refuse("无法开始扫描", std::string("配置保存失败，扫描没有开始：") + e.what());
    return false;
  }
  try {
    services_.normalizer->install(load_corrections(corrections_file_));
  } catch (const std::exception& e) {
    log::error("start_scan", e.what());
    refuse("无法开始扫描", std::string("纠错文件不可用，扫描没有开始：") + e.what() + "\n请修正 " +
                               path_to_utf8(corrections_file_) + "（或把它移走）后再开始。");
    return false;
  }

  // The calibration is read here, as the scan starts, and the read-only
  // switch: the scan keeps to it whatever the window shows later.
  ScanCalibration calibration(config_.data());
  const bool read_only = switch_on(kReadOnlySetting, services_.settings->read_only);

  // The program stays on top: a click meant for the game that fell on one of
  // its windows would press its own buttons.
  KeepClearOutcome clear;
  if (hooks_.keep_windows_clear) {
    if (const std::optional<ScanReach> where = reach(calibration)) clear = hooks_.keep_windows_clear(*where);
  }
  if (clear.still_covered) {
    services_.sink->post_log(scan_text::own_window_in_the_way(*clear.still_covered), LogTag::red);
    return false;
  }

  if (clear.moved) services_.window->uncovered(clear.uncovered);

  if (hooks_.clear_panes) hooks_.clear_panes();
  services_.sink->post_log(scan_text::kStartLine, LogTag::blue);
  if (read_only) services_.sink->post_log(scan_text::kReadOnlyLine, LogTag::blue);
  if (clear.moved) services_.sink->post_log(scan_text::kMovedAside, LogTag::blue);
  log_empty_settings();
  running_->set();
  if (hooks_.show_scanning) hooks_.show_scanning();

  // The worker holds shared ownership of everything it touches. Its waits
  // end as soon as `running` is cleared.
  ScanServices services = services_;
  services.read_only = read_only;
  services.clock = std::make_shared<StoppableClock>(services_.clock, running_->stop_token());
  auto end = std::make_shared<WorkerEnd>();
  auto job = [services = std::move(services), running = running_, calibration = std::move(calibration), end]() {
    run_task(calibration, services, *running);
    std::lock_guard lock(end->mutex);
    end->done = true;
    end->ended.notify_all();
  };
  try {
    // The last scan has handed the start button back, its last step: its
    // thread is ending. (Locked only here: a box above may run a nested
    // event loop, in which the exit path may want the worker.)
    std::lock_guard lifecycle(lifecycle_);
    if (worker_.joinable()) worker_.join();
    worker_ = std::jthread(std::move(job));
    worker_end_ = std::move(end);
  } catch (const std::exception& e) {
    log::error("start_scan", e.what());
    services_.sink->post_log(scan_text::failure(std::string("无法启动扫描线程: ") + e.what()), LogTag::red);
    running_->finish([this] { services_.sink->return_start_button(); });
    return false;
  }
  return true;
}

// A refused start: the box, which the program's boxes also leave as a red
// line in the log pane (ui/veltrane.cpp); without boxes, the line alone.
void ScanControl::refuse(const std::string& title, const std::string& text) {
  if (hooks_.boxes) {
    hooks_.boxes->show(BoxKind::warning, title, text);
  } else {
    services_.sink->post_log("[" + title + "] " + text, LogTag::red);
  }
}

bool ScanControl::stop_and_wait(std::chrono::milliseconds limit) {
  std::lock_guard lifecycle(lifecycle_);
  running_->clear();
  if (!worker_.joinable()) return true;
  if (worker_.get_id() == std::this_thread::get_id()) return false;
  bool ended = false;
  {
    std::unique_lock lock(worker_end_->mutex);
    ended = worker_end_->ended.wait_for(lock, limit, [this] { return worker_end_->done; });
  }
  if (ended) {
    worker_.join();
  } else {
    log::error("scan", "the scan did not end in time; the process ends without it");
    worker_.detach();
  }
  return ended;
}

std::optional<std::string> ScanControl::settings_problem() const {
  for (const auto& bound : bound_settings(*services_.settings)) {
    const SettingCheck check = check_setting(bound.setting, bound.text.get());
    if (!check.ok()) return check.problem;
  }
  return std::nullopt;
}

void ScanControl::log_empty_settings() const {
  const std::pair<const Setting*, std::string> texts[] = {{&kSpeedSetting, services_.settings->speed_text.get()},
                                                              {&kDistanceSetting, services_.settings->scroll_distance_text.get()}};
  for (const auto& [setting, text] : texts) {
    if (check_setting(*setting, text).from_empty) services_.sink->post_log("[系统] " + empty_setting_notice(*setting), LogTag::blue);
  }
}

std::optional<ScanReach> ScanControl::reach(const ScanCalibration& calibration) const {
  const std::optional<ScreenPoint> origin = services_.window->game_origin();
  if (!origin) return std::nullopt;
  std::optional<long long> distance;
  try {
    distance = parse_distance(services_.settings->scroll_distance_text.get());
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
  running_->stop_if_set([this] { services_.sink->post_log(scan_text::kStopLine, LogTag::red); });
}

}  // namespace veltrane
