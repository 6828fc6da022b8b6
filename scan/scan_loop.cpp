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
  Scan(const ScanCalibration& calibration, ScanPorts& ports) : cal_(calibration), p_(ports) {}

  void run() {
    const std::optional<WindowHandle> window = p_.window.find_game_window();
    for (long long row = 0; p_.running.is_set(); ++row) {
      p_.clock.sleep(kRowWait);
      const double speed = parse_speed(p_.speed_var.get());
      const long long distance = parse_distance(p_.dist_var.get());
      const BgrImage capture = p_.window.capture_window_bg(window);
      if (capture.empty()) {
        log(scan_text::kCaptureFailed, "red");
        return;
      }
      for (int column = 0; column < kCellsPerRow; ++column) {
        if (!p_.running.is_set()) break;
        const ScreenPoint centre = cell_centre(cal_.grid(), row, column);
        if (!is_gold_cell(capture, centre)) {
          log(scan_text::kNotGold, "black");
          p_.running.clear();
          break;
        }
        scan_cell(window, row, column, centre, speed);
      }
      if (!p_.running.is_set()) return;
      if (row >= kLastRowPosition) drag(distance);
    }
  }

 private:
  void log(const std::string& text, const char* tag) { p_.sink.gui_log(text, tag); }

  bool is_gold_cell(const BgrImage& capture, ScreenPoint centre) {
    if (p_.debug_gold_var.load()) return true;
    return is_gold(crop_cell(capture, centre.x, centre.y, cal_.cell_size()));
  }

  ScreenPoint origin() {
    const std::optional<ScreenPoint> found = p_.window.get_game_rect();
    if (!found) throw ScanFailure("找不到游戏窗口");
    return *found;
  }

  void scan_cell(std::optional<WindowHandle> window, long long row, int column, ScreenPoint centre, double speed) {
    log(scan_text::checking(row, column), "black");
    const ScreenPoint at = origin();
    p_.mouse.click_at(to_pixel(static_cast<double>(at.x) + centre.x, "点击"),
                      to_pixel(static_cast<double>(at.y) + centre.y, "点击"));
    check_wait(speed);
    p_.clock.sleep(speed);

    const BgrImage panel = p_.window.capture_window_bg(window);
    if (panel.empty()) throw ScanFailure("面板截图失败");
    if (p_.ocr == nullptr) throw ScanFailure("OCR 引擎不可用");
    const std::string joined = join_lines(p_.ocr->recognize(prepare_panel(panel, cal_.ocr_region())));
    if (joined.empty()) {
      log(scan_text::kNoText, "black");
      return;
    }
    log(scan_text::recognised(p_.normalizer.clean_text(joined)), "green");

    const WeaponTableSnapshot table = p_.weapon_list.get();
    std::vector<WeaponRecord> matches;
    for (const WeaponRecord& weapon : *table) {
      if (check_all_attributes(weapon, joined, p_.normalizer)) matches.push_back(weapon);
    }
    if (matches.empty()) return;

    log(scan_text::kFits, "gold");
    if (is_already_locked_bg(panel, cal_.lock_x(), cal_.lock_y())) {
      log(scan_text::kAlreadyLocked, "red");
    } else {
      p_.mouse.click_at(to_pixel(at.x + cal_.lock_x(), "锁定"), to_pixel(at.y + cal_.lock_y(), "锁定"));
      log(scan_text::kLocked, "blue");
      p_.clock.sleep(kLockWait);
      p_.mouse.move_cursor_by(kLockMoveAway, kLockMoveAway);
    }
    p_.sink.add_to_lock_list(matches, position_text(row, column));
  }

  void drag(long long distance) {
    log(scan_text::dragging(distance), "black");
    const ScreenPoint start = drag_start(cal_.grid(), origin());
    // Every position is worked out before the button goes down, so that no
    // failure of ours can leave it held.
    const std::vector<int> ys = drag_positions(start.y, distance);
    p_.mouse.move_cursor_to(start.x, start.y);
    p_.mouse.press_left();
    try {
      p_.clock.sleep(kDragPressWait);
      for (int y : ys) {
        p_.mouse.move_cursor_to(start.x, y);
        p_.clock.sleep(kDragMoveWait);
      }
    } catch (...) {
      // A failed move must not leave the left button down in the game.
      try {
        p_.mouse.release_left();
      } catch (...) {
      }
      throw;
    }
    p_.mouse.release_left();
    p_.clock.sleep(kDragReleaseWait);
  }

  const ScanCalibration& cal_;
  ScanPorts& p_;
};

}  // namespace

void run_task(const ScanCalibration& calibration, ScanPorts& ports) noexcept {
  std::optional<std::string> failure;
  try {
    Scan(calibration, ports).run();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "未知错误";
  }
  try {
    if (failure) ports.sink.gui_log(scan_text::failure(*failure), "red");
  } catch (...) {
  }
  ports.running.finish([&ports]() noexcept {
    try {
      ports.sink.return_start_button();
    } catch (...) {
    }
  });
}

}  // namespace veltrane
