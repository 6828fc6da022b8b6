#pragma once
// The decisions of the scan that need no port: reading the two setting texts,
// the calibration as the scan holds it (config/calibration_layout.hpp reads
// the record), cell and drag positions, and the lines the scan writes to the
// log. Everything here is pure.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/calibration_layout.hpp"
#include "config/config_store.hpp"
#include "gamewindow/pixels.hpp"
#include "base/types.hpp"
#include "ocr/ocr_port.hpp"
#include "platform/ports.hpp"

namespace veltrane {

// A failure that ends a scan; what() is the description shown after "[异常] ".
class ScanFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The walk: nine cells a row; rows from the fifth (kLastRowPosition) on are
// all visited at the fifth row's place. kRowWait before each row's capture.
// After the lock's click, kLockWait, and the cursor moved kLockMoveAway
// pixels right and down, off the icon. A drag presses at the fifth row's
// fifth cell, waits kDragPressWait, moves kDragMoves times with kDragMoveWait
// after each, releases, then waits kDragReleaseWait (fast mode: at most that).
inline constexpr int kCellsPerRow = 9;
inline constexpr int kLastRowPosition = 4;
inline constexpr double kRowWait = 0.01;
inline constexpr double kLockWait = 0.4;
inline constexpr int kLockMoveAway = 50;
inline constexpr double kDragPressWait = 0.1;
inline constexpr int kDragMoves = 16;
inline constexpr double kDragMoveWait = 0.01;
inline constexpr double kDragReleaseWait = 1.2;

// Fast mode: the wait between two looks at the game, and how long the grid
// must stand unchanged after a drag. How long a panel must stand is learnt
// from the game (scan/frame_pace.hpp).
inline constexpr double kPollWait = 0.005;
inline constexpr double kGridStill = 0.1;
// How far a game's selection may run ahead of its panel and still count as
// drawn with it (a few frames, and a stall of either side). A panel that
// stands as the previous one while the cell shows selected is the identical
// item's only once it has stood this long after the selection showed.
inline constexpr double kSelectionLead = 0.1;
// How long after a click a panel that changed but does not stand still is
// watched (both modes) before the cell counts as not read; at least the speed.
inline constexpr double kStillBound = 2.5;
// Fixed mode's second wait for a panel that stands as before the click is the
// speed, and never less than this (a speed of 0 gives a game no time).
inline constexpr double kSecondWaitFloor = 0.1;

// The speed text as the settings table checks it (config/settings.hpp):
// empty gives 0.3; otherwise seconds from 0 to 10 in decimal notation, white
// space around it allowed. Throws ScanFailure with the check's sentence for
// anything else.
double parse_speed(std::string_view text);

// The distance text likewise: empty gives 200; otherwise a whole number of
// pixels from 1 to 16384. Throws ScanFailure for anything else, 90.5
// included.
long long parse_distance(std::string_view text);

// One calibration value as the scan read it when it started: the value, or
// the description of why the record's member does not have its shape.
template <class T>
class CalibrationValue {
 public:
  template <class Stored, class Convert>
  CalibrationValue(const MemberRead<Stored>& read, Convert convert) : failure_(read.problem) {
    if (read.value) value_ = convert(*read.value);
  }

  // The value; throws ScanFailure with the description when there is none.
  const T& get() const {
    if (!value_) throw ScanFailure(failure_);
    return *value_;
  }

 private:
  std::optional<T> value_;
  std::string failure_;
};

// The calibration, read once from the record when the scan starts
// (config/calibration_layout.hpp). A member of the wrong shape does not fail
// here: it fails, naming the member, where the scan first uses it.
class ScanCalibration {
 public:
  ScanCalibration() : ScanCalibration(ScanConfig::object()) {}
  explicit ScanCalibration(const ScanConfig& data) : ScanCalibration(read_calibration(data)) {}

  const GridNumbers& grid() const { return grid_.get(); }
  const CellSize& cell_size() const { return cell_size_.get(); }
  const OcrRegion& ocr_region() const { return ocr_region_.get(); }
  double lock_x() const { return lock_.get().x; }
  double lock_y() const { return lock_.get().y; }
  // The game window's client size when it was calibrated (game_size); nothing
  // in a record from before it was kept, or when the member has another shape.
  const std::optional<ClientSize>& game_size() const { return game_size_; }

 private:
  explicit ScanCalibration(const CalibrationRead& read);

  CalibrationValue<OcrRegion> ocr_region_;
  CalibrationValue<GridNumbers> grid_;
  CalibrationValue<LockPosition> lock_;
  CalibrationValue<CellSize> cell_size_;
  std::optional<ClientSize> game_size_;
};

// Truncates toward zero to a whole number of pixels; throws ScanFailure when
// the value is not finite or does not fit.
int to_pixel(double value, const char* what);

// Centre of the cell at (row counter, column index) in the game-window frame;
// rows from the fifth on are all visited at the fifth row's place.
ScreenPoint cell_centre(const GridNumbers& grid, long long row, int column);

// Where a drag starts on screen: the centre of the cell at row index 4,
// column index 4, plus the origin.
ScreenPoint drag_start(const GridNumbers& grid, ScreenPoint origin);

// The sixteen y positions of a drag from `sy` up by `distance`.
std::vector<int> drag_positions(int sy, long long distance);

// The OCR lines joined by "，"; empty when there are none.
std::string join_lines(const std::vector<OcrLine>& lines);

// "{row}-{col}", both counted from 1.
std::string position_text(long long row, int column);

// The scan's last count.
struct ScanCounts {
  long long read = 0;            // panels read (their text, if any, was looked at)
  long long locked = 0;          // lock clicked and confirmed
  long long already_locked = 0;  // fitting and locked before
  long long unconfirmed = 0;     // lock clicked, not confirmed
  long long not_read = 0;        // no panel proven to be the cell's (未读取, each with its reason)
  long long no_text = 0;         // read, and no text on the panel
  long long read_only_unlocked = 0;  // read-only scan: fitting and not locked (no lock clicked)
};

namespace scan_text {
inline constexpr const char* kCaptureFailed = "[错误] 后台截图失败";
inline constexpr const char* kNoText = "-> 未读到词条";
inline constexpr const char* kFits = "检测到毕业基质！";
inline constexpr const char* kAlreadyLocked = "该基质已锁定，跳过";
inline constexpr const char* kLocked = "-> 已执行锁定指令";
inline constexpr const char* kNotGold = "非金色基质，停止扫描";
inline constexpr const char* kStartLine = "[系统] 扫描启动，按 'B' 键停止";
inline constexpr const char* kStopLine = "[停止] 任务已中止";
inline constexpr const char* kReadOnlyLine = "[系统] 只读扫描：只读取，不点击锁定";
inline constexpr const char* kReadOnlyNotLocked = "-> 只读扫描，未点击锁定";

inline constexpr const char* kMovedAside = "[系统] 本程序窗口挡住了扫描要点击的位置，已移到一旁";

std::string checking(long long row, int column);    // "--- 检查: 2-7 ---"
std::string recognised(const std::string& cleaned);  // "识别结果: ..."
std::string dragging(long long distance);           // "[翻页] 向上滑动 90 像素..."
std::string failure(const std::string& description); // "[异常] ..."
// Nothing of the game window changed after the click, also after a second
// wait: the cell is not read, since what shows may belong to the previous item.
std::string panel_unchanged(long long row, int column);
// The panel's text stood as before the click, while the game answered
// otherwise: what shows may belong to the previous item, so it is not read.
std::string panel_text_unchanged(long long row, int column);
// The scan's first cell's click changed nothing: it may have been open
// before the start, so `aside` is opened and the first cell clicked again.
std::string first_cell_open(long long row, int column, const std::string& aside);
// The panel changed after the click and never stood still within the bound.
std::string panel_still_changing(long long row, int column);
// The panel changed after it was recognised (or the cell no longer shows
// selected), and again after a second reading: not read, not locked.
std::string panel_changed_after_read(long long row, int column);
// Fixed mode, once a scan: the panel was still changing when the speed's wait
// ended; `settled` is how long after the click it stood still.
std::string speed_shorter_than_answer(double speed, double settled);
// After the lock click and its wait the item does not read as locked.
std::string lock_unconfirmed(long long row, int column);
// At the end of a scan in which `count` gold cells gave no text.
std::string no_text_summary(long long count);
std::string record_failed(const std::string& why);  // "[警告] 扫描记录无法写入: ..."
std::string record_written(const std::string& file);  // "[系统] 扫描记录: ..."
// The program's own window covers `what`, and has nowhere to go.
std::string own_window_in_the_way(const std::string& what);
// The first cell is not gold: the colour measured and what else than a
// non-gold item could make it so.
std::string first_cell_not_gold(const std::optional<cv::Vec3b>& bgr);
// A capture that is black or of one colour, before or during a scan: what it
// is and what may cause it.
std::string picture_fault(const PictureCheck& check);
// Three cells in a row whose panel did not change after the click; `first`
// is the first of them, where a new scan should resume.
std::string game_not_answering(int cells, long long first_row, int first_column);
// The scan stops after kSameTextCellsToStop cells whose panel text stood as
// before their click while the window changed elsewhere.
std::string clicks_not_taken(int cells, long long first_row, int first_column);
std::string summary(const ScanCounts& counts);
// A read-only scan's count: read, fitting, and of those not locked.
std::string read_only_summary(const ScanCounts& counts);
// The grid looked the same before and after a drag.
std::string drag_did_not_move(long long distance);
// A click (or the drag) did not go because the game was not under its point
// after the wait: the reason, and where a new scan continues from.
std::string click_refused(const std::string& reason, const std::string& continue_from);
// ", 从 2-3 起继续扫描" style tail of a stop: the first cell not read.
std::string continue_from(const std::string& cell);
// At the end of a scan with cells not read: every one of them, in order, and,
// when the scan stopped before the grid's end, the first cell it did not
// reach (`stopped_at`, else empty); where to scan again from.
std::string unread_cells(const std::vector<std::string>& cells, const std::string& stopped_at);
}  // namespace scan_text

// After this many cells in a row whose panel did not change, the game is
// taken as not answering and the scan ends.
inline constexpr int kUnchangedCellsToStop = 3;

// After this many cells in a row whose panel text stood as before the click
// (not told apart as identical items by the selection), the game is taken as
// not taking the clicks. Identical neighbours are rare enough that a longer
// run is a game showing something else.
inline constexpr int kSameTextCellsToStop = 5;

// From this many gold cells without text in one scan, its end says so.
inline constexpr long long kNoTextCellsToMention = 3;

}  // namespace veltrane
