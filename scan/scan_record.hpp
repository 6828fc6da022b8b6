#pragma once
// The record of one scan: scans/扫描_YYYY-MM-DD_HH-MM-SS.csv in the working
// folder, UTF-8 with a byte-order mark and CR LF line ends like
// weapon_data.csv, so that a spreadsheet opens it. One row per cell read, each
// written through to the file as soon as it is known, so that a stop, a
// failure or a killed process keeps everything read until then. A failure to
// write is reported once and never ends the scan.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "scan/lock_state.hpp"
#include "util/files.hpp"

namespace veltrane {

struct ScanRecordRow {
  long long row = 0;       // the row counter, from 0 (written from 1, as the log shows it)
  int column = 0;          // the column index, from 0 (written from 1)
  std::string lines;       // the recognised lines, joined by "，"
  std::string normalised;  // that text normalised, as the log shows it
  std::string weapons;     // the weapons that fit, "、" between their names
  std::string outcome;     // what was done (record_text)
  // Milliseconds from the cell's click until its panel was read (or the
  // wait ended): the game's answer time in fast mode.
  std::optional<long long> waited_ms;
  // The item's lock state as read from its proven panel (after a lock click:
  // locked once confirmed); unknown for a cell not read.
  LockState lock = LockState::unknown;
};

// What the record says was done at a cell.
namespace record_text {
inline constexpr const char* kLocked = "已锁定";
inline constexpr const char* kLockUnconfirmed = "已点击锁定，未确认";
inline constexpr const char* kAlreadyLocked = "原已锁定";
inline constexpr const char* kNoFit = "不符合";
inline constexpr const char* kNoText = "未读到词条";
inline constexpr const char* kNotRead = "未读取：点击后画面没有变化";
inline constexpr const char* kSamePanel = "未读取：面板与点击前相同";
inline constexpr const char* kStillChanging = "未读取：面板仍在变化";
inline constexpr const char* kChangedAfterRead = "未读取：识别后面板又有变化";
inline constexpr const char* kStopped = "已停止，未读取";
inline constexpr const char* kFailurePrefix = "失败: ";
inline constexpr const char* kFitsReadOnly = "符合，只读未锁定";
// The part of kSamePanel that marks a panel standing as before the click.
inline constexpr const char* kSamePanelNote = "面板与点击前相同";
}  // namespace record_text

// "（画面: diagnostics/x.png）": appended to 结果 where a picture of the cell
// was kept.
std::string picture_note(const std::filesystem::path& file);

// The folder of the records, in the working folder.
inline constexpr const char* kScanRecordFolder = "scans";

// A spreadsheet counts a cell's characters in UTF-16 units and keeps at most
// this many.
inline constexpr std::size_t kMaxRecordCellChars = 32767;

// A cell as the record writes it, before the CSV quoting: a text that begins
// with "=", "+", "-", "@", a tab or a CR gets an apostrophe in front, so that a
// spreadsheet shows it as text instead of running it as a formula (a weapon
// name from a shared table, an attribute such as "+15%", which stays readable
// as "'+15%"); other texts are untouched. The cell is cut, at a whole
// character, to kMaxRecordCellChars.
std::string record_cell(std::string_view text);

// "扫描_2026-12-16_14-05-33.csv" for a scan started then, in local time.
std::string scan_record_name(std::chrono::system_clock::time_point started);

// "2026-12-16 14:05:33", in local time.
std::string record_time_text(std::chrono::system_clock::time_point when);

class ScanRecord {
 public:
  using Clock = std::chrono::system_clock;

  // Nothing is written until the first row. `on_failure` gets the reason the
  // first time a write fails.
  ScanRecord(std::filesystem::path folder, Clock::time_point started,
             std::function<void(const std::string&)> on_failure);

  // Appends one row stamped `when` and flushes it to the file; the first row
  // makes the folder and a new file (with a number added to its name when
  // the name is taken, by a scan of the same second or anything else: an
  // existing file is never appended to, nor a link followed). After a
  // failure rows are dropped.
  void add(Clock::time_point when, const ScanRecordRow& row) noexcept;

  // The file, once the first row has made it.
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  void open();
  void write(const std::string& bytes);

  std::filesystem::path folder_;
  Clock::time_point started_;
  std::function<void(const std::string&)> on_failure_;
  std::optional<std::filesystem::path> file_;
  std::optional<NewFile> out_;
  bool failed_ = false;
};

}  // namespace veltrane
