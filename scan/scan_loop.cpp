#include "scan/scan_loop.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "config/bound_settings.hpp"
#include "config/settings.hpp"
#include "gamewindow/pixels.hpp"
#include "recognition/matcher.hpp"
#include "gamewindow/grid_shift.hpp"
#include "scan/cell_outcome.hpp"
#include "scan/click_check.hpp"
#include "scan/drag_check.hpp"
#include "scan/fixed_waits.hpp"
#include "scan/panel_watch.hpp"
#include "scan/watching_waits.hpp"
#include "scan/scan_preflight.hpp"
#include "scan/scan_reach.hpp"
#include "scan/scan_record.hpp"
#include "scan/scan_settings.hpp"
#include "scan/scan_text.hpp"
#include "scan/scan_timings.hpp"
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
        weapon_table_(*services.weapon_table),
        running_(running),
        pictures_(services.pictures),
        read_only_(services.read_only),
        clear_own_windows_(services.clear_own_windows),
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
    // Every cell not read, and, when the scan ended before the grid's end,
    // the first cell it did not reach: where a new scan continues.
    if (checked_ && (!unread_.empty() || !finished_)) {
      log(scan_text::unread_cells(unread_, finished_ ? std::string() : position_text(next_row_, next_column_)),
          LogTag::red);
    }
    if (checked_) log(read_only_ ? scan_text::read_only_summary(counts_) : scan_text::summary(counts_), LogTag::blue);
    if (counts_.no_text >= kNoTextCellsToMention) log(scan_text::no_text_summary(counts_.no_text), LogTag::red);
    if (record_ && record_->file()) log(scan_text::record_written(path_to_utf8(*record_->file())), LogTag::blue);
  }

  void run() {
    handle_ = window_.find_game_window();
    const std::optional<WindowHandle>& window = handle_;
    // The grid as it stood before the last drag, and that drag's distance.
    BgrImage before_drag;
    std::optional<long long> dragged;
    for (long long row = 0; running_.is_set(); ++row) {
      clock_.sleep(kRowWait);
      const double speed = parse_speed(settings_.speed_text.get());
      const long long setting = parse_distance(settings_.scroll_distance_text.get());
      // The drag check's corrected distance, once a drag was corrected.
      const long long distance = drag_check_.next_distance(setting);
      last_distance_ = distance;
      fast_ = switch_on(kFastModeSetting, settings_.fast_mode);
      const BgrImage capture = window_.capture_window(window);
      // The game window's height bounds the distance; it is known from here.
      // Checked before the other checks of the first row, whose drag-path
      // test would name the same fault less plainly.
      if (!capture.empty()) {
        const SettingCheck fits = check_distance_in_window(setting, capture.rows);
        if (!fits.ok()) throw ScanFailure(fits.problem);
      }
      if (row == 0 && !check_before_first_click(window, capture, distance)) return;
      if (capture.empty()) {
        log(scan_text::kCaptureFailed, LogTag::red);
        return;
      }
      check_is_picture(capture);
      row_capture_ = capture;
      // The row's first cell compares with the game as the row's capture
      // shows it, not with the last answer's picture, whose grid may be from
      // before a drag (its cells then look selected against it).
      if (!before_.empty()) before_ = row_capture_;
      if (dragged && !drag_moved_a_row(before_drag, capture, *dragged)) return;
      for (int column = 0; column < kCellsPerRow; ++column) {
        if (!running_.is_set()) break;
        next_row_ = row;
        next_column_ = column;
        ScreenPoint centre = cell_centre(cal_.grid(), row, column);
        centre.y += row_offset_;
        if (!is_gold_cell(capture, centre)) {
          log(scan_text::kNotGold, LogTag::black);
          if (row == 0 && column == 0 && !gold_check_off_.load()) {
            const BgrImage cell = crop_cell(capture, centre.x, centre.y, cal_.cell_size());
            log(scan_text::first_cell_not_gold(gold_strip_colour(cell)), LogTag::red);
          }
          finished_ = true;
          running_.clear();
          break;
        }
        scan_cell(row, column, centre, speed);
        if (column + 1 < kCellsPerRow) {
          next_column_ = column + 1;
        } else {
          next_row_ = row + 1;
          next_column_ = 0;
        }
      }
      if (!running_.is_set()) return;
      if (row >= kLastRowPosition) {
        std::optional<BgrImage> before = drag_in_game(distance);
        if (!before) return;
        before_drag = std::move(*before);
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
    keep_preflight(pictures_.get(), input, outcome);
    for (const PreflightLine& line : outcome.lines) log(line.text, line.tag);
    checked_ = outcome.passed;
    return outcome.passed;
  }

  // The drag's verdict from the grid before it and the next row's capture:
  // false when the scan ends here (the inventory's end, or a drag that did
  // not move the rows it should, with the distance to set). Sets where the
  // rows stand against the calibration for the cells visited next.
  bool drag_moved_a_row(const BgrImage& before, const BgrImage& after, long long distance) {
    const ScreenRect box = grid_box(cal_.grid(), cal_.cell_size());
    const GridShift shift = measure_grid_shift(before, after, box, cal_.grid().rdy);
    const DragVerdict v = drag_check_.after_drag(distance, shift);
    row_offset_ = v.row_offset;
    switch (v.kind) {
      case DragVerdict::Kind::fine:
      case DragVerdict::Kind::reached_end:
        return true;
      case DragVerdict::Kind::corrected:
        log::info("scan drag", v.log_line);
        log(v.log_line, LogTag::black);
        return true;
      case DragVerdict::Kind::unchecked:
        log(v.log_line, LogTag::black);
        return true;
      case DragVerdict::Kind::not_moved:
        log(scan_text::drag_did_not_move(distance), LogTag::red);
        finished_ = true;
        return false;
      case DragVerdict::Kind::stop:
        log::warning("scan drag", v.log_line);
        log(v.log_line, LogTag::red);
        return false;
    }
    return true;
  }

  bool is_gold_cell(const BgrImage& capture, ScreenPoint centre) {
    if (gold_check_off_.load()) return true;
    return is_gold(crop_cell(capture, centre.x, centre.y, cal_.cell_size()));
  }

  ScreenPoint origin() {
    const std::optional<ScreenPoint> found = window_.game_origin();
    if (!found) throw ScanFailure("找不到游戏窗口");
    return *found;
  }

  // The screen point of `x`, `y` of the game window's frame, once the game
  // is the window under it; asks again every kClickTargetPoll up to
  // kClickTargetPatience (the game restored, a window closed or moved away),
  // following the game window if it moves. Nothing when it did not come
  // back: `refused_` holds why and the scan is stopped. `what` names the
  // point ("格子 2-3", "锁定键", "翻页拖动"), `purpose` a failure.
  std::optional<ScreenPoint> point_in_game(double x, double y, const char* purpose, const std::string& what) {
    double until = clock_.now() + kClickTargetPatience;
    std::optional<std::string> why;
    for (bool first = true;; first = false) {
      if (!first) {
        if (!running_.is_set() || reached(until, clock_.now())) break;
        clock_.sleep(kClickTargetPoll);
        if (!running_.is_set()) return std::nullopt;
      }
      const std::optional<ScreenPoint> at = window_.game_origin();
      if (!at && first) throw ScanFailure("找不到游戏窗口");
      ClickTarget target;
      ScreenPoint p{};
      if (at) {
        p = ScreenPoint{to_pixel(static_cast<double>(at->x) + x, purpose),
                        to_pixel(static_cast<double>(at->y) + y, purpose)};
        target = window_.target_at(handle_, p);
      } else {
        target.kind = ClickTarget::Kind::no_game;
      }
      why = click_blocked(target, what);
      if (!why) return p;
      if (first) log::warning("scan click", *why);
      if (target.kind == ClickTarget::Kind::covered && target.cover_is_ours && at && move_own_windows_aside(*at)) {
        until = clock_.now() + kClickTargetPatience;  // looked at again, with the patience anew
      }
    }
    if (running_.is_set()) {
      refused_ = why;
      running_.clear();
    }
    return std::nullopt;
  }

  // The game moved under one of the program's own windows: they move clear
  // of what the scan reaches from the game's place `origin`, once a scan
  // (a window that comes back again is refused as covering the click).
  bool move_own_windows_aside(ScreenPoint origin) {
    if (!clear_own_windows_ || moved_aside_) return false;
    moved_aside_ = true;
    const ScanReach reach = scan_reach(cal_.grid(), cal_.lock_x(), cal_.lock_y(), origin, last_distance_);
    const KeepClearOutcome outcome = clear_own_windows_(reach);
    if (!outcome.moved || outcome.still_covered) return false;
    window_.uncovered(outcome.uncovered);
    log(scan_text::kMovedAside, LogTag::blue);
    return true;
  }

  // Whether the game window is minimised now, in the words of a refused
  // click at cell `row`-`column`; nothing otherwise (a closed window ends
  // the scan through its failure, "找不到游戏窗口").
  std::optional<std::string> window_unusable(long long row, int column) {
    try {
      const std::optional<ScreenPoint> at = window_.game_origin();
      if (!at) return std::nullopt;
      const ClickTarget target =
          window_.target_at(handle_, ScreenPoint{at->x + static_cast<int>(std::lround(cal_.grid().rx)),
                                                 at->y + static_cast<int>(std::lround(cal_.grid().ry))});
      if (target.kind != ClickTarget::Kind::minimised) return std::nullopt;
      return click_blocked(target, "格子 " + position_text(row, column));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // Clicks the point `x`, `y` of the game window's frame: every click of the
  // scan (a cell, the lock) goes through here, and only onto the game. False
  // when it did not go (see point_in_game).
  bool click_in_game(double x, double y, const char* purpose, const std::string& what) {
    const std::optional<ScreenPoint> p = point_in_game(x, y, purpose, what);
    if (!p) return false;
    mouse_.click_at(p->x, p->y);
    return true;
  }

  // The stop line of a refused click or drag, naming the first cell not read.
  void log_refused() {
    if (!refused_) return;
    const std::string from =
        unread_.empty() ? position_text(next_row_, next_column_) : unread_.front();
    const std::string line = scan_text::click_refused(*refused_, from);
    log::warning("scan click", line);
    log(line, LogTag::red);
    refused_.reset();
  }

  // The wait strategy of the mode set for this row.
  AnswerWaits& waits() { return fast_ ? static_cast<AnswerWaits&>(watching_) : fixed_; }

  // How a cell ended, and the weapons it fits.
  struct CellResult {
    CellOutcome outcome;
    std::vector<WeaponRecord> matches;
  };

  void scan_cell(long long row, int column, ScreenPoint centre, double speed) {
    log(scan_text::checking(row, column), LogTag::black);
    ScanRecordRow entry{.row = row, .column = column};
    CellResult result;
    try {
      result = read_cell(row, column, centre, speed, entry);
    } catch (const ScanFailure& e) {
      // A capture fails when the game was minimised in the middle of a
      // cell: that is what the stop says, with where to go on.
      const std::optional<std::string> why = window_unusable(row, column);
      finish_failed_cell(row, column, why.value_or(e.what()), entry);
      unread_.push_back(position_text(row, column));
      if (!why) throw;
      refused_ = why;
      running_.clear();
      log_refused();
      return;
    } catch (const std::exception& e) {
      finish_failed_cell(row, column, e.what(), entry);
      unread_.push_back(position_text(row, column));
      throw;
    }
    finish_cell(row, column, centre, result, entry);
    if (!was_read(result.outcome)) unread_.push_back(position_text(row, column));
    log_refused();
  }

  static bool was_read(CellOutcome o) {
    switch (o) {
      case CellOutcome::locked:
      case CellOutcome::already_locked:
      case CellOutcome::lock_unconfirmed:
      case CellOutcome::fits_read_only:
      case CellOutcome::no_fit:
      case CellOutcome::no_text:
        return true;
      default:
        return false;
    }
  }

  // A failure that ends the scan at this cell: its record row, with a picture
  // of the whole window.
  void finish_failed_cell(long long row, int column, const std::string& what, ScanRecordRow& entry) {
    entry.outcome = std::string(outcome_row(CellOutcome::failed).record) + what;
    entry.outcome += keep_picture(row, column, "扫描失败", {});
    failure_kept_ = true;
    add_to_record(entry);
  }

 public:
  // A failure that ended the scan outside any cell (a capture, a drag): a
  // picture of the whole window, unless its cell kept one already.
  void keep_failure_picture() noexcept {
    if (failure_kept_) return;
    failure_kept_ = true;
    try {
      keep_picture(FailurePictures::kNoRow, FailurePictures::kNoColumn, "扫描失败", {});
    } catch (...) {
    }
  }

 private:
  // Keeps a picture of the game window as it stands now (only `parts` of it,
  // when given), logs where it went and gives the record's note of it; empty
  // when no picture was kept.
  std::string keep_picture(long long row, int column, std::string_view reason, std::span<const ScreenRect> parts) {
    if (!pictures_) return {};
    BgrImage capture;
    try {
      capture = window_.capture_window(handle_);
    } catch (...) {
      return {};
    }
    if (capture.empty()) return {};
    const std::optional<std::filesystem::path> file = pictures_->keep(capture, row, column, reason, parts);
    if (!file) return {};
    log(failure_picture_line(*file), LogTag::red);
    return picture_note(*file);
  }

  // The one place that writes what a cell's outcome says: its closing log
  // line, its count, its record row and its locked-list entry; then the runs
  // of faulty cells that stop the scan.
  void finish_cell(long long row, int column, ScreenPoint centre, const CellResult& result, ScanRecordRow& entry) {
    const OutcomeRow& r = outcome_row(result.outcome);
    if (r.log_line != nullptr) log(r.log_line(row, column), r.tag);
    entry.outcome = r.record;
    if (r.picture) {
      // The cell, the panel and the lock: what the outcome was decided on.
      const std::vector<ScreenRect> parts{selection_box(cal_.grid(), cal_.cell_size(), centre), view_.panel_box(),
                                          view_.icon_box()};
      entry.outcome += keep_picture(row, column, r.record, parts);
    }
    if (r.count != nullptr) ++(counts_.*r.count);
    if (result.outcome == CellOutcome::not_read_unchanged) {
      unchanged_run_.add(row, column);
      if (unchanged_run_.count >= kUnchangedCellsToStop) {
        log(scan_text::game_not_answering(unchanged_run_.count, unchanged_run_.first_row, unchanged_run_.first_column),
            LogTag::red);
        running_.clear();
      }
    } else if (result.outcome != CellOutcome::stopped) {
      unchanged_run_ = {};
      if (result.outcome == CellOutcome::not_read_same_panel) {
        same_text_run_.add(row, column);
      } else {
        same_text_run_ = {};
      }
    }
    add_to_record(entry);
    if (r.list == ListEntry::locked) sink_.add_to_lock_list(result.matches, position_text(row, column));
    if (r.list == ListEntry::unconfirmed) sink_.add_unconfirmed_lock(result.matches, position_text(row, column));
    if (same_text_run_.count >= kSameTextCellsToStop) {
      // So many items in a row alike, with no selection to tell them apart,
      // is a game that does not take the clicks (another screen or a dialog
      // over the inventory): nothing is locked, and the scan says where to
      // start again.
      log(scan_text::clicks_not_taken(same_text_run_.count, same_text_run_.first_row, same_text_run_.first_column),
          LogTag::red);
      same_text_run_ = {};
      running_.clear();
    }
  }

  // One gold cell's steps: click, wait for the answer, recognise, prove the
  // panel stood still and is the one recognised, decide, lock. `entry`
  // gathers what the record says of it.
  CellResult read_cell(long long row, int column, ScreenPoint centre, double speed, ScanRecordRow& entry) {
    // What the game showed before this click: the previous cell's panel, or,
    // at the scan's first cell, a capture taken now. A panel that still
    // shows it after the wait was not brought up by this click (or the item
    // was open already, which cannot be told apart: then it is not read
    // either), unless the game showed this cell selected as it draws its
    // panel: then it is an item like the previous one.
    const bool first_cell = std::exchange(first_cell_, false);
    const BgrImage before = waits().before_cell_click(before_, centre);
    view_.unselected = before;
    const double clicked_at = clock_.now();
    if (!click_in_game(centre.x, centre.y, "点击", "格子 " + position_text(row, column))) return {CellOutcome::stopped};
    // A stop ends the wait at once: the panel was not given its time, so
    // nothing of it is read or acted on.
    const PanelAnswer answer = waits().after_cell_click({before, centre, speed, clicked_at});
    entry.waited_ms = std::llround((clock_.now() - clicked_at) * 1000);
    if (answer.stopped) return {CellOutcome::stopped};
    selection_trust_.learn(answer.selected_at, answer.changed_at);
    if (answer.changed_at) longest_answer_ = std::max(longest_answer_, *answer.changed_at - clicked_at);
    // An identical item: the game marked this cell while its panel, the same
    // as the previous one's, stands.
    const bool identical = answer.same_text && answer.selected && selection_trust_.trusted();
    if (answer.same_text && !identical && first_cell && column + 1 < kCellsPerRow) {
      // The scan's first cell may have been open before the start (the
      // guide's preparation opens an item): its click then changes nothing.
      // The next cell is opened, and this one clicked again, so that its
      // panel comes as an answer to its own click.
      const ScreenPoint aside{centre.x + static_cast<int>(std::lround(cal_.grid().rdx)), centre.y};
      log(scan_text::first_cell_open(row, column, position_text(row, column + 1)), LogTag::black);
      const double aside_at = clock_.now();
      if (!click_in_game(aside.x, aside.y, "点击", "格子 " + position_text(row, column + 1))) {
        return {CellOutcome::stopped};
      }
      const PanelAnswer moved = waits().after_cell_click({answer.panel, aside, speed, aside_at});
      if (moved.stopped) return {CellOutcome::stopped};
      before_ = moved.panel;
      return read_cell(row, column, centre, speed, entry);
    }
    if (answer.same_text && !identical) {
      // Nothing at all changed: the game did not take the click. Or the
      // panel's text stands as before while something else changed: its
      // panel has not come, or it is an item like the previous one that
      // the selection cannot tell apart. Either way what shows may be the
      // previous item's: not read, not locked.
      if (answer.nothing_changed) return {CellOutcome::not_read_unchanged};
      before_ = answer.panel;
      return {CellOutcome::not_read_same_panel};
    }
    before_ = answer.panel;
    if (answer.still_changing) return {CellOutcome::not_read_still_changing};

    // Recognised, then proven: the panel and the icon stand as recognised
    // across the stillness the game's pace asks for, and the cell still
    // shows selected. Otherwise it is watched until it stands and read once
    // more; a second difference leaves the cell not read.
    const Recognised previous{recognised_panel_, recognised_text_};
    Reading reading = recognise_and_keep(answer.panel);
    // A panel whose pixels changed but whose text reads as the panel's
    // before the click is the previous item's in the middle of a change (a
    // fade caught in a stall of a starved game): an identical item's panel
    // would look the same to the pixel. It is watched for the hold below;
    // a panel that changes meanwhile is read again, one that does not is
    // not read.
    const std::string previous_text = reading.joined.empty() ? std::string() : text_before(before, previous);
    const bool reads_as_before = !identical && !reading.joined.empty() && reading.joined == previous_text;
    if (reads_as_before) log::info("scan cell", position_text(row, column) + ": the changed panel reads as before the click");
    // An identical item is taken for one only once this click is older than
    // twice the longest answer the game gave in this scan: a late panel
    // (a starved game, a stall) comes before then and is read instead.
    const double not_before = identical || reads_as_before ? clicked_at + identical_hold(speed) : 0.0;
    // Where the game marks the clicked cell with its panel, a panel counts
    // as this cell's only with the cell shown selected: a stalled game may
    // show the previous item's panel finished before it takes the click.
    const bool selected = answer.selected || selection_trust_.trusted();
    Proof proof = prove(answer.panel, answer.still_since, answer.read_at, selected, centre, clicked_at, speed,
                        not_before);
    log::info("scan cell", position_text(row, column) + ": answered after " +
                               std::to_string(std::llround((answer.read_at - clicked_at) * 1000)) + " ms" +
                               (answer.same_text ? ", text as before" : "") + (answer.selected ? ", selected" : "") +
                               (identical ? ", held as an identical item" : "") +
                               (reads_as_before ? ", reads as before the click" : "") +
                               (proof.same ? ", proven" : ", not proven") +
                               " at " + std::to_string(std::llround((clock_.now() - clicked_at) * 1000)) + " ms");
    if (proof.same && reads_as_before) return {CellOutcome::not_read_same_panel};
    if (!proof.same) {
      if (proof.stopped) return {CellOutcome::stopped};
      before_ = proof.panel;
      if (!proof.still) {
        hint_speed(speed, kStillBound);
        return {CellOutcome::not_read_still_changing};
      }
      if (!identical && same_in_region(before, proof.panel, cal_.ocr_region())) return {CellOutcome::not_read_same_panel};
      hint_speed(speed, proof.still_since - clicked_at);
      reading = recognise_and_keep(proof.panel);
      if (!identical && !reading.joined.empty() && reading.joined == previous_text) {
        return {CellOutcome::not_read_same_panel};
      }
      const BgrImage reread = proof.panel;
      proof = prove(reread, proof.still_since, proof.looked_at, selected, centre, clicked_at, speed);
      if (!proof.same) {
        if (proof.stopped) return {CellOutcome::stopped};
        if (!proof.panel.empty()) before_ = proof.panel;
        return {CellOutcome::not_read_changed_after_read};
      }
    }
    before_ = proof.panel;
    // How long this game took to stand still after a click: an identical
    // item's hold covers it, since a stalled game shows the previous panel
    // for about that long.
    if (!identical) longest_answer_ = std::max(longest_answer_, proof.still_since - clicked_at);
    ++counts_.read;
    entry.lock = is_already_locked(proof.panel, cal_.lock_x(), cal_.lock_y()) ? LockState::locked : LockState::unlocked;
    if (reading.joined.empty()) return {CellOutcome::no_text};
    entry.lines = reading.joined;
    entry.normalised = normalizer_.clean_text(reading.joined);
    log(scan_text::recognised(entry.normalised), LogTag::green);

    std::vector<std::string_view> texts;
    for (const OcrLine& line : reading.lines) texts.push_back(line.text);
    std::vector<WeaponRecord> matches = matcher_.matches(weapon_table_.get(), texts);
    entry.weapons = weapon_names(matches);
    if (matches.empty()) return {CellOutcome::no_fit};

    log(scan_text::kFits, LogTag::gold);
    if (entry.lock == LockState::locked) return {CellOutcome::already_locked, std::move(matches)};
    if (read_only_) return {CellOutcome::fits_read_only, std::move(matches)};
    const double lock_clicked_at = clock_.now();
    if (!click_in_game(cal_.lock_x(), cal_.lock_y(), "锁定", "锁定键")) return {CellOutcome::stopped};
    log(scan_text::kLocked, LogTag::blue);
    // Only a report: a second click would unlock what the first one locked.
    const LockAnswer lock = waits().after_lock_click(lock_clicked_at);
    if (!lock.after.empty()) before_ = lock.after;
    entry.lock = lock.locked ? LockState::locked : LockState::unknown;
    return {lock.locked ? CellOutcome::locked : CellOutcome::lock_unconfirmed, std::move(matches)};
  }

  struct Reading {
    std::vector<OcrLine> lines;
    std::string joined;
  };

  Reading recognise(const BgrImage& panel) {
    if (ocr_ == nullptr) throw ScanFailure("OCR 引擎不可用");
    Reading r;
    r.lines = ocr_->recognize_grey(prepare_panel_grey(panel, cal_.ocr_region()));
    r.joined = join_lines(r.lines);
    return r;
  }

  Reading recognise_and_keep(const BgrImage& panel) {
    Reading r = recognise(panel);
    recognised_panel_ = panel;
    recognised_text_ = r.joined;
    return r;
  }

  struct Recognised {
    BgrImage panel;
    std::string text;
  };

  // The text of the panel the game showed before a click: that of `last`,
  // the panel recognised before, when its OCR region looks the same, else
  // read now (once a scan has read a panel; before that there is nothing
  // to mistake).
  std::string text_before(const BgrImage& before, const Recognised& last) {
    if (last.panel.empty() || before.empty()) return {};
    if (same_in_region(before, last.panel, cal_.ocr_region())) return last.text;
    return recognise(before).joined;
  }

  // Whether the panel read stands as it was read.
  struct Proof {
    bool same = false;     // the panel, the icon and the cell's selection as read
    bool still = true;     // (when not) the panel stood still again within the bound
    bool stopped = false;
    BgrImage panel;        // the last look: the panel to read again when not the same
    double still_since = 0;  // since when that look stands
    double looked_at = 0;    // when it was taken
  };

  // Looks once more at the cell, the panel and the icon, no sooner than the
  // pace's stillness after `still_since`: the proof that `read` was drawn
  // whole, and, right before any lock click, that the game still shows it.
  // When it differs, watches until the panel stands (to kStillBound after
  // the click, or the speed if longer). `read` was taken at `read_at`.
  Proof prove(const BgrImage& read, double still_since, double read_at, bool selected, ScreenPoint centre,
              double clicked_at, double speed, double not_before = 0.0) {
    Proof p;
    const double due = std::max(still_since + pace_.required_still(), not_before);
    if (const double now = clock_.now(); !reached(due, now)) {
      clock_.sleep(due - now);
      if ((p.stopped = !running_.is_set())) return p;
    }
    read.copyTo(proof_canvas_);
    const std::vector<ScreenRect> areas{selection_box(cal_.grid(), cal_.cell_size(), centre), view_.panel_box(),
                                        view_.icon_box()};
    if (!window_.capture_areas(handle_, areas, proof_canvas_)) throw ScanFailure("面板截图失败");
    const bool moved = view_.panel_differs(read, proof_canvas_);
    p.same = !moved && (!selected || view_.shows_selected(proof_canvas_, centre));
    p.still_since = still_since;
    if (p.same) {
      pace_.end_watch_proven();
      p.panel = read;
      return p;
    }
    // It stood from `still_since` to at least the read, and changed after:
    // a stall in the middle of a change.
    if (moved) pace_.stall_seen(read_at - still_since);
    const StillWatch w = watch_until_still(view_, proof_canvas_, centre,
                                           clicked_at + std::max(speed, kStillBound));
    p.still = w.still;
    p.stopped = w.stopped;
    p.still_since = w.still_since;
    p.looked_at = clock_.now();
    p.panel = proof_canvas_.clone();
    return p;
  }

  // Fixed mode, once a scan: the speed looked shorter than the game's answer.
  void hint_speed(double speed, double settled) {
    if (fast_ || speed_hinted_) return;
    speed_hinted_ = true;
    log(scan_text::speed_shorter_than_answer(speed, settled), LogTag::red);
  }

  void add_to_record(const ScanRecordRow& entry) {
    if (record_) record_->add(wall_clock_(), entry);
  }

  // Drags the grid up by `distance`: the one drag of the scan. Gives the
  // picture of the grid before the drag, which the next row's capture is
  // compared with.
  std::optional<BgrImage> drag_in_game(long long distance) {
    log(scan_text::dragging(distance), LogTag::black);
    const BgrImage before = waits().grid_before_drag(before_);
    const ScreenPoint rel = drag_start(cal_.grid(), ScreenPoint{0, 0});
    const std::optional<ScreenPoint> at = point_in_game(rel.x, rel.y, "翻页", "翻页拖动");
    if (!at) {
      log_refused();
      return std::nullopt;
    }
    const ScreenPoint start = *at;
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
    waits().after_drag(before, clock_.now());
    return before;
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
  const WeaponTableStore& weapon_table_;
  RunFlag& running_;
  std::shared_ptr<FailurePictures> pictures_;
  const bool read_only_;
  bool failure_kept_ = false;  // the failure that ends the scan has its picture
  std::function<std::chrono::system_clock::time_point()> wall_clock_;
  std::optional<ScanRecord> record_;
  ScanCounts counts_;
  // Whether the check before the first click passed: only then is there a count to give.
  bool checked_ = false;
  // The scan reached the grid's end (a cell that is not gold, a drag that
  // moved nothing): no cell after the last one visited is left.
  bool finished_ = false;
  // The cells visited and not read, in order; the cell the scan is at or
  // goes to next.
  std::vector<std::string> unread_;
  long long next_row_ = 0;
  int next_column_ = 0;
  // Why the last click or drag did not go (the stop line not yet written).
  std::optional<std::string> refused_;
  // Whether each drag moved one row, and where the rows stand against the
  // calibration since the last one (pixels down).
  DragCheck drag_check_{cal_.grid().rdy, cal_.cell_size().height};
  int row_offset_ = 0;
  // Cells in a row whose panel did not change after the click, and the first of them.
  RunOfCells unchanged_run_;
  // Cells in a row whose panel text stood as before the click while the
  // window changed elsewhere (a game that animates but does not take clicks).
  RunOfCells same_text_run_;
  // The picture of the game as the last answer left it (the last panel
  // read, or as the lock left it): what the next cell's panel is compared
  // with. Empty before the first gold cell.
  BgrImage before_;
  bool first_cell_ = true;  // no cell of this scan clicked yet
  std::function<KeepClearOutcome(const ScanReach&)> clear_own_windows_;
  bool moved_aside_ = false;                 // the own windows were moved aside once in this scan
  std::optional<long long> last_distance_;  // the drag's distance, once known
  BgrImage recognised_panel_;   // the last panel recognised
  std::string recognised_text_;  // and its text
  // The row's capture, taken before any of its cells was clicked: how each
  // cell looks unselected.
  BgrImage row_capture_;
  std::optional<WindowHandle> handle_;
  bool fast_ = false;  // fast mode, read at every row
  bool speed_hinted_ = false;
  FramePace pace_;
  SelectionTrust selection_trust_;
  // The longest time from a click to its panel's first change, or to the
  // panel standing still as read, in this scan.
  double longest_answer_ = 0.0;
  // How long a panel that reads as before its click must stand after the
  // click to count as an identical item's: twice the longest answer seen,
  // at least the speed, at most kStillBound.
  double identical_hold(double speed) const { return std::min(std::max(2 * longest_answer_, speed), kStillBound); }
  GameView view_{window_, handle_, clock_, mouse_, running_, cal_, row_capture_, pace_};
  FixedWaits fixed_{view_};
  WatchingWaits watching_{view_, selection_trust_};
  // The proof's look: the picture read with the watched areas brought up to date.
  BgrImage proof_canvas_;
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
    if (failure && scan) scan->keep_failure_picture();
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
