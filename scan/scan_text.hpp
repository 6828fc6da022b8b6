#pragma once
// The lines the scan writes to the log, and the texts they are made of.
#include <optional>
#include <string>
#include <vector>

#include "gamewindow/pixels.hpp"
#include "ocr/ocr_port.hpp"
#include "scan/scan_counts.hpp"

namespace veltrane {

// The OCR lines joined by "，"; empty when there are none.
std::string join_lines(const std::vector<OcrLine>& lines);

// "{row}-{col}", both counted from 1.
std::string position_text(long long row, int column);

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

}  // namespace veltrane
