#include "scan/scan_record.hpp"

#include "scan/failure_pictures.hpp"

#include <cerrno>
#include <stdexcept>
#include <cstdio>
#include <ctime>
#include <exception>
#include <system_error>
#include <vector>

#include "recognition/csv.hpp"
#include "util/files.hpp"
#include "util/local_time.hpp"

namespace veltrane {

namespace fs = std::filesystem;

namespace {

std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += csv_field(record_cell(fields[i]));
  }
  return line + "\r\n";
}

// The first `limit` UTF-16 code units' worth of whole characters.
std::string cut_to_utf16_units(std::string_view text, std::size_t limit) {
  std::size_t units = 0, i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::size_t width = length == 4 ? 2 : 1;  // a character beyond U+FFFF is two units
    if (units + width > limit || i + length > text.size()) break;
    units += width;
    i += length;
  }
  return std::string(text.substr(0, i));
}

}  // namespace

std::string record_cell(std::string_view text) {
  std::string cell;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) cell = "'";
  cell += text;
  if (cell.size() <= kMaxRecordCellChars) return cell;  // bytes never fewer than UTF-16 units
  return cut_to_utf16_units(cell, kMaxRecordCellChars);
}

std::string picture_note(const fs::path& file) {
  return "（画面: " + failure_picture_name(file) + "）";
}

std::string scan_record_name(std::chrono::system_clock::time_point started) {
  return "扫描_" + format_local_time(started, "%Y-%m-%d_%H-%M-%S") + ".csv";
}

std::string record_time_text(std::chrono::system_clock::time_point when) {
  return format_local_time(when, "%Y-%m-%d %H:%M:%S");
}

ScanRecord::ScanRecord(fs::path folder, Clock::time_point started, std::function<void(const std::string&)> on_failure)
    : folder_(std::move(folder)), started_(started), on_failure_(std::move(on_failure)) {}

void ScanRecord::open() {
  // Every folder on the way is checked before one is made (a link on it is
  // refused while the program runs elevated).
  if (const auto why = write_refusal(folder_ / "x")) throw std::runtime_error("无法创建文件夹 " + path_to_utf8(folder_) + ": " + *why);
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) throw std::runtime_error("无法创建文件夹 " + path_to_utf8(folder_) + ": " + ec.message());
  const std::string name = scan_record_name(started_);
  const std::string stem = name.substr(0, name.size() - 4);
  constexpr int kMaxNumber = 1000;  // far beyond the scans of one second
  for (int n = 1; !out_; ++n) {
    const fs::path file = folder_ / path_from_utf8(n == 1 ? name : stem + "_" + std::to_string(n) + ".csv");
    if (n > kMaxNumber) throw std::runtime_error("无法创建 " + path_to_utf8(file) + ": 同名的文件太多");
    out_ = NewFile::create(file);
  }
  file_ = out_->path();
  write("\xEF\xBB\xBF" + csv_line({"时间", "行", "列", "识别文本", "规范化文本", "符合的武器", "结果", "等待毫秒", kLockStateColumn}));
}

void ScanRecord::write(const std::string& bytes) {
  out_->write(bytes);
}

void ScanRecord::add(Clock::time_point when, const ScanRecordRow& row) noexcept {
  if (failed_) return;
  try {
    if (!file_) open();
    write(csv_line({record_time_text(when), std::to_string(row.row + 1), std::to_string(row.column + 1), row.lines,
                    row.normalised, row.weapons, row.outcome,
                    row.waited_ms ? std::to_string(*row.waited_ms) : std::string(), lock_state_name(row.lock)}));
  } catch (const std::exception& e) {
    failed_ = true;
    try {
      if (on_failure_) on_failure_(e.what());
    } catch (...) {
    }
  }
}

}  // namespace veltrane
