#include "scan/scan_loop.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "config/settings.hpp"
#include "gamewindow/pixels.hpp"
#include "recognition/matcher.hpp"
#include "scan/panel_watch.hpp"
#include "scan/scan_preflight.hpp"
#include "scan/scan_reach.hpp"
#include "scan/scan_record.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

namespace veltrane {

namespace {

std::string weapon_names(const std::vector<WeaponRecord>& weapons);

// Cells in a row that share a fault, and where the run began (the cell to
// scan again from).
struct RunOfCells {
  int count = 0;
  long long first_row = 0;
  int first_column = 0;
  void add(long long row, int column) {
    if (count++ == 0) {
      first_row = row;
      first_column = column;
    }
  }
};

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
        gold_check_off_(*services.gold_check_off),
        weapon_list_(*services.weapon_list),
        running_(running),
        wall_clock_(services.wall_clock ? services.wall_clock : [] { return std::chrono::system_clock::now(); }) {
    if (!services.record_folder.empty()) {
      record_.emplace(services.record_folder, wall_clock_(), [this](const std::string& why) {
        log::warning("scan record", why);
        log(scan_text::record_failed(why), LogTag::red);
      });
    }
  }

  // The lines a scan writes after its last step, whatever ended it.
  void write_summary() {
    if (checked_) log(scan_text::summary(counts_), LogTag::blue);
    if (no_text_cells_ >= kNoTextCellsToMention) log(scan_text::no_text_summary(no_text_cells_), LogTag::red);
    if (record_ && record_->file()) log(scan_text::record_written(path_to_utf8(*record_->file())), LogTag::blue);
  }

  void run() {
    const std::optional<WindowHandle> window = window_.find_game_window();
    // The grid as it stood before the last drag, and that drag's distance.
    BgrImage before_drag;
    std::optional<long long> dragged;
    for (long long row = 0; running_.is_set(); ++row) {
      clock_.sleep(kRowWait);
      const double speed = parse_speed(settings_.speed_text.get());
      const long long distance = parse_distance(settings_.scroll_distance_text.get());
      fast_ = check_setting(kFastModeSetting, settings_.fast_mode.get()).value.value_or(0) != 0;
      const BgrImage capture = window_.capture_window(window);
      // The game window's height bounds the distance; it is known from here.
      // Checked before the other checks of the first row, whose drag-path
      // test would name the same fault less plainly.
      if (!capture.empty()) {
        const SettingCheck fits = check_distance_in_window(distance, capture.rows);
        if (!fits.ok()) throw ScanFailure(fits.problem);
      }
      if (row == 0 && !check_before_first_click(window, capture, distance)) return;
      if (capture.empty()) {
        log(scan_text::kCaptureFailed, LogTag::red);
        return;
      }
      check_is_picture(capture);
      row_capture_ = capture;
      capture.copyTo(canvas_);
      if (dragged && same_grid(before_drag, capture)) {
        log(scan_text::drag_did_not_move(*dragged), LogTag::red);
        return;
      }
      for (int column = 0; column < kCellsPerRow; ++column) {
        if (!running_.is_set()) break;
        const ScreenPoint centre = cell_centre(cal_.grid(), row, column);
        if (!is_gold_cell(capture, centre)) {
          log(scan_text::kNotGold, LogTag::black);
          if (row == 0 && column == 0 && !gold_check_off_.load()) {
            const BgrImage cell = crop_cell(capture, centre.x, centre.y, cal_.cell_size());
            log(scan_text::first_cell_not_gold(gold_strip_colour(cell)), LogTag::red);
          }
          running_.clear();
          break;
        }
        scan_cell(window, row, column, centre, speed);
      }
      if (!running_.is_set()) return;
      if (row >= kLastRowPosition) {
        before_drag = drag(window, distance);
        dragged = distance;
      }
    }
  }

 private:
  void log(const std::string& text, LogTag tag) { sink_.post_log(text, tag); }

  // The check before the first click, on the scan's first capture; its
  // findings go to the log. False: the scan ends here.
  bool check_before_first_click(std::optional<WindowHandle> window, const BgrImage& capture, long long distance) {
    PreflightInput input{.window = window, .capture = capture, .calibrated_size = cal_.game_size()};
    if (window) input.facts = window_.facts(*window);
    if (window && !input.facts.minimised) {
      // A calibration member of the wrong shape fails here, before any click.
      input.reach = scan_reach(cal_.grid(), cal_.lock_x(), cal_.lock_y(), ScreenPoint{0, 0}, distance);
    }
    const PreflightOutcome outcome = preflight(input);
    for (const PreflightLine& line : outcome.lines) log(line.text, line.tag);
    checked_ = outcome.passed;
    return outcome.passed;
  }

  // A capture that is black or flat ends the scan with what may cause it.
  static void check_is_picture(const BgrImage& capture) {
    const PictureCheck check = check_picture(capture);
    if (check.fault != PictureCheck::none) throw ScanFailure(scan_text::picture_fault(check));
  }

  // Whether two captures hold the same pixels everywhere.
  static bool same_picture(const BgrImage& a, const BgrImage& b) {
    if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type()) return false;
    return cv::norm(a, b, cv::NORM_INF) == 0;
  }

  // Whether the visited rows look the same in both captures: a drag between
  // them did not move the grid.
  bool same_grid(const BgrImage& a, const BgrImage& b) {
    if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type()) return false;
    const ScreenRect box = grid_box(cal_.grid(), cal_.cell_size());
    if (clamped_cut(a, box.top, box.top + box.height, box.left, box.left + box.width).empty()) return false;
    return !differs_in(a, b, box);
  }

  bool is_gold_cell(const BgrImage& capture, ScreenPoint centre) {
    if (gold_check_off_.load()) return true;
    return is_gold(crop_cell(capture, centre.x, centre.y, cal_.cell_size()));
  }

  ScreenPoint origin() {
    const std::optional<ScreenPoint> found = window_.get_game_rect();
    if (!found) throw ScanFailure("找不到游戏窗口");
    return *found;
  }

  void scan_cell(std::optional<WindowHandle> window, long long row, int column, ScreenPoint centre, double speed) {
    log(scan_text::checking(row, column), LogTag::black);
    ScanRecordRow entry{.row = row, .column = column};
    try {
      read_cell(window, row, column, centre, speed, entry);
    } catch (const std::exception& e) {
      entry.outcome = std::string(record_text::kFailurePrefix) + e.what();
      add_to_record(entry);
      throw;
    }
    add_to_record(entry);
    if (same_text_run_.count >= kSameTextCellsToStop) {
      // So many items in a row alike, with no selection to tell them apart,
      // is a game that does not take the clicks (another screen or a dialog
      // over the inventory): nothing is locked, and the scan says where to
      // start again.
      log(scan_text::clicks_not_taken(same_text_run_.count, same_text_run_.first_row, same_text_run_.first_column),
          LogTag::red);
      running_.clear();
    }
  }

  // What the wait after a cell's click found.
  struct PanelWait {
    BgrImage panel;                // the capture that is read
    bool same_text = false;        // the OCR region stands as before the click
    bool nothing_changed = false;  // and nothing else of what is watched changed
    bool selected = false;         // the clicked cell shows as selected
    bool stopped = false;          // the stop came during the wait
  };

  // Fixed mode: the speed, and when the panel stands as before, the speed once
  // more. What it sees teaches the selection's trust: a cell that showed
  // selected with the old panel, whose panel then came, marks a game that
  // draws the selection before the panel.
  PanelWait wait_fixed(std::optional<WindowHandle> window, const BgrImage& before, ScreenPoint centre, double speed) {
    PanelWait w;
    clock_.sleep(speed);
    if ((w.stopped = !running_.is_set())) return w;
    w.panel = capture_panel(window);
    w.selected = shows_selected(w.panel, centre);
    if (!before.empty() && same_in_region(before, w.panel, cal_.ocr_region())) {
      const bool selected_early = w.selected;
      // The game may be slow: one more wait, then the panel must have changed.
      clock_.sleep(speed);
      if ((w.stopped = !running_.is_set())) return w;
      w.panel = capture_panel(window);
      w.selected = shows_selected(w.panel, centre);
      if (same_in_region(before, w.panel, cal_.ocr_region())) {
        w.same_text = true;
        w.nothing_changed = same_picture(before, w.panel);
      } else if (selected_early) {
        selection_trust_.selection_led();
      }
    } else if (w.selected) {
      selection_trust_.came_together();
    }
    return w;
  }

  // Fast mode: looks at the clicked cell, the panel and the lock icon every
  // few milliseconds from the click (`clicked_at`) and reads the panel once
  // the game answered this click (its panel changed, or the cell shows
  // selected where that can be trusted) and the panel and the icon have
  // stood still for kPanelStill (not in the middle of a fade), or for
  // kSelectionLead after the selection for an unchanged panel. The speed is
  // the longest wait.
  PanelWait wait_fast(std::optional<WindowHandle> window, const BgrImage& before, ScreenPoint centre, double speed,
                      double clicked_at) {
    PanelWait w;
    const ScreenRect panel_box = region_box(cal_.ocr_region());
    const ScreenRect icon_box = lock_box(cal_.lock_x(), cal_.lock_y());
    // The cell first: a frame drawn between the reads then shows the new
    // panel with the old cell, never a selection ahead of its panel.
    const std::vector<ScreenRect> areas{selection_box(cal_.grid(), cal_.cell_size(), centre), panel_box, icon_box};
    BgrImage still;  // the panel and icon as they stood since `still_since`
    double still_since = clicked_at;
    std::optional<double> selected_at, changed_at;
    for (;;) {
      if (!window_.capture_areas(window, areas, canvas_)) throw ScanFailure("面板截图失败");
      const double now = clock_.now();
      if (still.empty() || differs_in(still, canvas_, panel_box) || differs_in(still, canvas_, icon_box)) {
        canvas_.copyTo(still);
        still_since = now;
      }
      const bool changed = before.empty() || !same_in_region(before, canvas_, cal_.ocr_region());
      w.selected = shows_selected(canvas_, centre);
      if (w.selected && !selected_at) selected_at = now;
      if (!w.selected) selected_at.reset();
      if (changed && !changed_at) changed_at = now;
      // A changed panel is read once it stands; an unchanged one with the
      // cell selected (an identical item) once it has stood kSelectionLead
      // since the selection showed, as the trust in the selection allows.
      const bool drawn = changed ? now - still_since >= kPanelStill
                                 : w.selected && selection_trust_.trusted() &&
                                       now - std::max(still_since, selected_at.value_or(now)) >= kSelectionLead;
      if (drawn || reached(clicked_at + speed, now)) {
        selection_trust_.learn(selected_at, changed_at);
        w.panel = canvas_.clone();
        check_is_picture(w.panel);
        w.same_text = !changed;
        w.nothing_changed = !changed && !w.selected;
        return w;
      }
      clock_.sleep(std::min(kPollWait, clicked_at + speed - now));
      if ((w.stopped = !running_.is_set())) return w;
    }
  }

  // Whether a wait until `end` is over at `now`; within a microsecond counts,
  // so that the last poll's wait is never too short to move the clock.
  static bool reached(double end, double now) { return end - now < 1e-6; }

  // Whether the cell at `centre` looks other than in the row's capture: the
  // game marks it as the selected one. A cell that looked selected already
  // (or a game that marks nothing) shows no selection.
  bool shows_selected(const BgrImage& capture, ScreenPoint centre) const {
    return differs_in(row_capture_, capture, selection_box(cal_.grid(), cal_.cell_size(), centre));
  }

  // One gold cell's steps; `entry` gathers what the record says of it.
  void read_cell(std::optional<WindowHandle> window, long long row, int column, ScreenPoint centre, double speed,
                 ScanRecordRow& entry) {
    const ScreenPoint at = origin();
    // What the game showed before this click: the previous cell's panel, or,
    // at the scan's first cell, a capture taken now. A panel that still
    // shows it after the wait was not brought up by this click (or the item
    // was open already, which cannot be told apart: then it is not locked
    // either), unless the game showed this cell selected as it draws its
    // panel: then it is an item like the previous one.
    const BgrImage before = last_panel_.empty() ? window_.capture_window(window) : last_panel_;
    const double clicked_at = clock_.now();
    mouse_.click_at(to_pixel(static_cast<double>(at.x) + centre.x, "点击"),
                    to_pixel(static_cast<double>(at.y) + centre.y, "点击"));
    // A stop ends the wait at once: the panel was not given its time, so
    // nothing of it is read or acted on.
    const PanelWait w = fast_ ? wait_fast(window, before, centre, speed, clicked_at)
                              : wait_fixed(window, before, centre, speed);
    entry.waited_ms = std::llround((clock_.now() - clicked_at) * 1000);
    if (w.stopped) {
      entry.outcome = "已停止，未读取";
      return;
    }
    const BgrImage& panel = w.panel;
    // An identical item: the game marked this cell while its panel, the same
    // as the previous one's, stands.
    const bool identical = w.same_text && w.selected && selection_trust_.trusted();
    if (w.same_text && !identical && w.nothing_changed) {
      // Nothing at all changed: the game did not take the click. Whatever
      // it shows may be the previous item's: not read, not locked.
      log(scan_text::panel_unchanged(row, column), LogTag::red);
      entry.outcome = record_text::kNotRead;
      ++counts_.not_read;
      unchanged_run_.add(row, column);
      if (unchanged_run_.count >= kUnchangedCellsToStop) {
        log(scan_text::game_not_answering(unchanged_run_.count, unchanged_run_.first_row, unchanged_run_.first_column),
            LogTag::red);
        running_.clear();
      }
      return;
    }
    // The panel's text stands as before the click while something else
    // changed (the selection): the game answered, and this is an item like
    // the previous one or its panel has not come yet. It is read, never locked.
    const bool unchanged = w.same_text && !identical;
    unchanged_run_ = {};
    if (unchanged) {
      log(scan_text::panel_text_unchanged(row, column), LogTag::red);
      same_text_run_.add(row, column);
    } else {
      same_text_run_ = {};
    }
    last_panel_ = panel;
    ++counts_.read;
    const char* suffix = unchanged ? record_text::kSamePanelNote : "";

    if (ocr_ == nullptr) throw ScanFailure("OCR 引擎不可用");
    const std::vector<OcrLine> lines = ocr_->recognize_grey(prepare_panel_grey(panel, cal_.ocr_region()));
    const std::string joined = join_lines(lines);
    if (joined.empty()) {
      log(scan_text::kNoText, LogTag::black);
      ++no_text_cells_;
      entry.outcome = std::string(record_text::kNoText) + suffix;
      return;
    }
    entry.lines = joined;
    entry.normalised = normalizer_.clean_text(joined);
    log(scan_text::recognised(entry.normalised), LogTag::green);

    std::vector<std::string_view> texts;
    for (const OcrLine& line : lines) texts.push_back(line.text);
    const std::vector<WeaponRecord> matches = matcher_.matches(weapon_list_.get(), texts);
    entry.weapons = weapon_names(matches);
    if (matches.empty()) {
      entry.outcome = std::string(record_text::kNoFit) + suffix;
      return;
    }

    log(scan_text::kFits, LogTag::gold);
    if (unchanged) {
      // Whichever item the game shows would be toggled, and its lock state
      // may be the previous item's: a missed lock is better than a wrong one.
      entry.outcome = std::string(record_text::kFitsNotClicked) + suffix;
      ++counts_.fits_not_clicked;
      return;
    }
    if (is_already_locked(panel, cal_.lock_x(), cal_.lock_y())) {
      log(scan_text::kAlreadyLocked, LogTag::red);
      entry.outcome = record_text::kAlreadyLocked;
      ++counts_.already_locked;
    } else {
      const double lock_clicked_at = clock_.now();
      mouse_.click_at(to_pixel(at.x + cal_.lock_x(), "锁定"), to_pixel(at.y + cal_.lock_y(), "锁定"));
      log(scan_text::kLocked, LogTag::blue);
      // Only a report: a second click would unlock what the first one locked.
      const bool locked = fast_ ? wait_for_lock(window, lock_clicked_at) : wait_fixed_for_lock(window);
      if (locked) {
        entry.outcome = record_text::kLocked;
        ++counts_.locked;
      } else {
        log(scan_text::lock_unconfirmed(row, column), LogTag::red);
        entry.outcome = record_text::kLockUnconfirmed;
        ++counts_.unconfirmed;
        sink_.add_unconfirmed_lock(matches, position_text(row, column));
        return;
      }
    }
    sink_.add_to_lock_list(matches, position_text(row, column));
  }

  // After the lock click: the fixed wait, the cursor moved away, one capture
  // that says whether the item reads locked.
  bool wait_fixed_for_lock(std::optional<WindowHandle> window) {
    clock_.sleep(kLockWait);
    mouse_.move_cursor_by(kLockMoveAway, kLockMoveAway);
    const BgrImage after = window_.capture_window(window);
    if (!after.empty()) {
      check_is_picture(after);
      last_panel_ = after;
    }
    return is_already_locked(after, cal_.lock_x(), cal_.lock_y());
  }

  // Fast mode: looks at the lock icon until it reads locked, at most the
  // fixed wait from the click; that reading is also the lock's check. The
  // OCR region is read with it, so that the next cell compares its panel
  // with what the game shows after the lock, as a whole capture would.
  bool wait_for_lock(std::optional<WindowHandle> window, double clicked_at) {
    const std::vector<ScreenRect> areas{lock_box(cal_.lock_x(), cal_.lock_y()), region_box(cal_.ocr_region())};
    bool locked = false;
    for (;;) {
      if (!window_.capture_areas(window, areas, canvas_)) break;
      locked = is_already_locked(canvas_, cal_.lock_x(), cal_.lock_y());
      const double now = clock_.now();
      if (locked || reached(clicked_at + kLockWait, now) || !running_.is_set()) break;
      clock_.sleep(std::min(kPollWait, clicked_at + kLockWait - now));
    }
    mouse_.move_cursor_by(kLockMoveAway, kLockMoveAway);
    if (!canvas_.empty()) last_panel_ = canvas_.clone();
    return locked;
  }

  BgrImage capture_panel(std::optional<WindowHandle> window) {
    BgrImage panel = window_.capture_window(window);
    if (panel.empty()) throw ScanFailure("面板截图失败");
    check_is_picture(panel);
    return panel;
  }

  void add_to_record(const ScanRecordRow& entry) {
    if (record_) record_->add(wall_clock_(), entry);
  }

  // Drags the grid up by `distance`; gives the picture of the grid before the
  // drag, which the next row's capture is compared with.
  BgrImage drag(std::optional<WindowHandle> window, long long distance) {
    log(scan_text::dragging(distance), LogTag::black);
    // Fast mode looks at the grid afresh; the fixed mode has its last capture.
    BgrImage before = last_panel_;
    if (fast_ && window_.capture_areas(window, {grid_box(cal_.grid(), cal_.cell_size())}, canvas_)) {
      before = canvas_.clone();
    }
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
    if (fast_) {
      wait_for_grid(window, before);
    } else {
      clock_.sleep(kDragReleaseWait);
    }
    return before;
  }

  // Fast mode, after a drag's release: looks at the grid until it has moved
  // from `before` and stood still for kGridStill, at most the fixed wait.
  void wait_for_grid(std::optional<WindowHandle> window, const BgrImage& before) {
    const ScreenRect box = grid_box(cal_.grid(), cal_.cell_size());
    const std::vector<ScreenRect> areas{box};
    const double released_at = clock_.now();
    BgrImage still;
    double still_since = released_at;
    for (;;) {
      if (!window_.capture_areas(window, areas, canvas_)) return;  // the row capture says why
      const double now = clock_.now();
      if (still.empty() || differs_in(still, canvas_, box)) {
        canvas_.copyTo(still);
        still_since = now;
      }
      const bool moved = differs_in(before, canvas_, box);
      if ((moved && now - still_since >= kGridStill) || reached(released_at + kDragReleaseWait, now)) return;
      if (!running_.is_set()) return;
      clock_.sleep(std::min(kPollWait, released_at + kDragReleaseWait - now));
    }
  }

  const ScanCalibration& cal_;
  WindowAccess& window_;
  MouseInput mouse_;
  Clock& clock_;
  OcrEngine* ocr_;
  const TextNormalizer& normalizer_;
  WeaponMatcher matcher_{normalizer_};  // keeps the table prepared across cells
  LogSink& sink_;
  const LiveSettings& settings_;
  const std::atomic<bool>& gold_check_off_;
  const WeaponList& weapon_list_;
  RunFlag& running_;
  std::function<std::chrono::system_clock::time_point()> wall_clock_;
  std::optional<ScanRecord> record_;
  long long no_text_cells_ = 0;
  ScanCounts counts_;
  // Whether the check before the first click passed: only then is there a count to give.
  bool checked_ = false;
  // Cells in a row whose panel did not change after the click, and the first of them.
  RunOfCells unchanged_run_;
  // Cells in a row whose panel text stood as before the click while the
  // window changed elsewhere (a game that animates but does not take clicks).
  RunOfCells same_text_run_;
  // The last capture of an opened panel; empty before the first gold cell.
  BgrImage last_panel_;
  // The row's capture, taken before any of its cells was clicked: how each
  // cell looks unselected.
  BgrImage row_capture_;
  // Fast mode's picture of the game: the row capture with the areas it
  // watches brought up to date.
  BgrImage canvas_;
  bool fast_ = false;  // fast mode, read at every row
  SelectionTrust selection_trust_;
};

// The names of the weapons, "、" between them; a weapon without a name is
// "未知", as in the locked list.
std::string weapon_names(const std::vector<WeaponRecord>& weapons) {
  std::string names;
  for (const WeaponRecord& w : weapons) names += (names.empty() ? "" : "、") + w.name.value_or("未知");
  return names;
}

}  // namespace

void run_task(const ScanCalibration& calibration, const ScanServices& services, RunFlag& running) noexcept {
  std::optional<std::string> failure;
  std::optional<Scan> scan;
  try {
    scan.emplace(calibration, services, running);
    scan->run();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "未知错误";
  }
  try {
    if (failure) services.sink->post_log(scan_text::failure(*failure), LogTag::red);
    if (scan) scan->write_summary();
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
