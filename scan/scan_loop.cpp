#include "scan/scan_loop.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "gamewindow/pixels.hpp"
#include "recognition/matcher.hpp"

namespace veltrane {

namespace {

class Scan {
 public:
  Scan(const ScanCalibration& calibration, const ScanServices& services, RunFlag& running)
      : cal_(calibration),
        window_(*services.window),
        mouse_(*services.mouse, *services.clock),
        clock_(*services.clock),
        ocr_(services.ocr.get()),
        normalizer_(*services.normalizer),
        sink_(*services.sink),
        settings_(*services.settings),
        debug_gold_var_(*services.debug_gold_var),
        weapon_list_(*services.weapon_list),
        running_(running) {}

  void run() {
    const std::optional<WindowHandle> window = window_.find_game_window();
    for (long long row = 0; running_.is_set(); ++row) {
      clock_.sleep(kRowWait);
      const double speed = parse_speed(settings_.speed_var.get());
      const long long distance = parse_distance(settings_.dist_var.get());
      const BgrImage capture = window_.capture_window_bg(window);
      if (capture.empty()) {
        log(scan_text::kCaptureFailed, LogTag::red);
        return;
      }
      for (int column = 0; column < kCellsPerRow; ++column) {
        if (!running_.is_set()) break;
        const ScreenPoint centre = cell_centre(cal_.grid(), row, column);
        if (!is_gold_cell(capture, centre)) {
          log(scan_text::kNotGold, LogTag::black);
          running_.clear();
          break;
        }
        scan_cell(window, row, column, centre, speed);
      }
      if (!running_.is_set()) return;
      if (row >= kLastRowPosition) drag(distance);
    }
  }

 private:
  void log(const std::string& text, LogTag tag) { sink_.gui_log(text, tag); }

  bool is_gold_cell(const BgrImage& capture, ScreenPoint centre) {
    if (debug_gold_var_.load()) return true;
    return is_gold(crop_cell(capture, centre.x, centre.y, cal_.cell_size()));
  }

  ScreenPoint origin() {
    const std::optional<ScreenPoint> found = window_.get_game_rect();
    if (!found) throw ScanFailure("找不到游戏窗口");
    return *found;
  }

  void scan_cell(std::optional<WindowHandle> window, long long row, int column, ScreenPoint centre, double speed) {
    log(scan_text::checking(row, column), LogTag::black);
    const ScreenPoint at = origin();
    mouse_.click_at(to_pixel(static_cast<double>(at.x) + centre.x, "点击"),
                      to_pixel(static_cast<double>(at.y) + centre.y, "点击"));
    clock_.sleep(speed);

    const BgrImage panel = window_.capture_window_bg(window);
    if (panel.empty()) throw ScanFailure("面板截图失败");
    if (ocr_ == nullptr) throw ScanFailure("OCR 引擎不可用");
    const std::string joined = join_lines(ocr_->recognize(prepare_panel(panel, cal_.ocr_region())));
    if (joined.empty()) {
      log(scan_text::kNoText, LogTag::black);
      return;
    }
    log(scan_text::recognised(normalizer_.clean_text(joined)), LogTag::green);

    const WeaponTableSnapshot table = weapon_list_.get();
    std::vector<WeaponRecord> matches;
    for (const WeaponRecord& weapon : *table) {
      if (check_all_attributes(weapon, joined, normalizer_)) matches.push_back(weapon);
    }
    if (matches.empty()) return;

    log(scan_text::kFits, LogTag::gold);
    if (is_already_locked_bg(panel, cal_.lock_x(), cal_.lock_y())) {
      log(scan_text::kAlreadyLocked, LogTag::red);
    } else {
      mouse_.click_at(to_pixel(at.x + cal_.lock_x(), "锁定"), to_pixel(at.y + cal_.lock_y(), "锁定"));
      log(scan_text::kLocked, LogTag::blue);
      clock_.sleep(kLockWait);
      mouse_.move_cursor_by(kLockMoveAway, kLockMoveAway);
    }
    sink_.add_to_lock_list(matches, position_text(row, column));
  }

  void drag(long long distance) {
    log(scan_text::dragging(distance), LogTag::black);
    const ScreenPoint start = drag_start(cal_.grid(), origin());
    // Every position is worked out before the button goes down, so that no
    // failure of ours can leave it held.
    const std::vector<int> ys = drag_positions(start.y, distance);
    mouse_.move_cursor_to(start.x, start.y);
    mouse_.press_left();
    try {
      clock_.sleep(kDragPressWait);
      for (int y : ys) {
        mouse_.move_cursor_to(start.x, y);
        clock_.sleep(kDragMoveWait);
      }
    } catch (...) {
      // A failed move must not leave the left button down in the game.
      try {
        mouse_.release_left();
      } catch (...) {
      }
      throw;
    }
    mouse_.release_left();
    clock_.sleep(kDragReleaseWait);
  }

  const ScanCalibration& cal_;
  WindowAccess& window_;
  MouseInput mouse_;
  Clock& clock_;
  OcrEngine* ocr_;
  const TextNormalizer& normalizer_;
  LogSink& sink_;
  const LiveSettings& settings_;
  const std::atomic<bool>& debug_gold_var_;
  const WeaponList& weapon_list_;
  RunFlag& running_;
};

}  // namespace

void run_task(const ScanCalibration& calibration, const ScanServices& services, RunFlag& running) noexcept {
  std::optional<std::string> failure;
  try {
    Scan(calibration, services, running).run();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "未知错误";
  }
  try {
    if (failure) services.sink->gui_log(scan_text::failure(*failure), LogTag::red);
  } catch (...) {
  }
  running.finish([&services]() noexcept {
    try {
      services.sink->return_start_button();
    } catch (...) {
    }
  });
}

}  // namespace veltrane
