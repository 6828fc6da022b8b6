#include "diagnostics/failure_store.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "diagnostics/path_kind.hpp"
#include "util/files.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"

namespace veltrane {

namespace {

namespace fs = std::filesystem;

// "20261216-101132-045_": the time at the start of every picture's name.
bool has_store_name(const std::string& name) {
  if (name.size() < 24 || !name.ends_with(".png")) return false;
  for (std::size_t i = 0; i < 19; ++i) {
    const char c = name[i];
    const bool dash = i == 8 || i == 15;
    if (dash ? c != '-' : (c < '0' || c > '9')) return false;
  }
  return name[19] == '_';
}

// The length of `text` cut to at most `bytes` bytes without splitting a
// UTF-8 sequence.
std::size_t utf8_cut(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text.size();
  std::size_t at = bytes;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The capture itself, or its `parts` side by side (each clamped to it; parts
// that fall outside are left out), on black where heights differ.
BgrImage picture_of(const BgrImage& capture, std::span<const ScreenRect> parts) {
  if (parts.empty()) return capture;
  const cv::Rect whole(0, 0, capture.cols, capture.rows);
  std::vector<BgrImage> cuts;
  int width = 0, height = 0;
  for (const ScreenRect& part : parts) {
    const cv::Rect r = cv::Rect(part.left, part.top, part.width, part.height) & whole;
    if (r.empty()) continue;
    cuts.push_back(capture(r));
    width += r.width + (cuts.size() > 1 ? 4 : 0);
    height = std::max(height, r.height);
  }
  if (cuts.empty()) return capture;
  BgrImage joined(height, width, capture.type(), cv::Scalar::all(0));
  int x = 0;
  for (const BgrImage& cut : cuts) {
    cut.copyTo(joined(cv::Rect(x, 0, cut.cols, cut.rows)));
    x += cut.cols + 4;
  }
  return joined;
}

}  // namespace

std::string failure_picture_name(std::chrono::system_clock::time_point when, long long row, int column,
                                 std::string_view reason) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
  std::string name = format_local_time(when, "%Y%m%d-%H%M%S");
  char millis[8];
  std::snprintf(millis, sizeof millis, "-%03d_", static_cast<int>(ms < 0 ? ms + 1000 : ms));
  name += millis;
  if (row >= 0 && column >= 0) {
    name += std::to_string(row + 1) + "行" + std::to_string(column + 1) + "列";
  } else {
    name += "检查";
  }
  std::string cleaned;
  for (const char c : reason.substr(0, utf8_cut(reason, 40))) {
    const auto u = static_cast<unsigned char>(c);
    const bool bad = u < 0x20 || u == 0x7F || std::string_view("<>:\"/\\|?*. ").find(c) != std::string_view::npos;
    cleaned += bad ? '_' : c;
  }
  if (!cleaned.empty()) name += "_" + cleaned;
  return name + ".png";
}

std::optional<std::string> link_on_the_way(const fs::path& base, const fs::path& relative) {
  fs::path at = base;
  for (const fs::path& step : relative) {
    at /= step;
    std::string error;
    switch (path_kind(at, error)) {
      case PathKind::missing:
        return std::nullopt;  // made later, as a folder or a new file
      case PathKind::link:
        return path_to_utf8(at) + " 是符号链接，不经由它读写";
      case PathKind::other:
        if (!error.empty()) return path_to_utf8(at) + ": " + error;
        break;
      case PathKind::file:
      case PathKind::folder:
        break;
    }
  }
  return std::nullopt;
}

std::vector<fs::path> failure_pictures_in(const fs::path& folder) {
  std::vector<fs::path> found;
  std::string error;
  if (path_kind(folder, error) != PathKind::folder) return found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (has_store_name(path_to_utf8(it->path().filename())) && path_kind(it->path(), error) == PathKind::file) {
      found.push_back(it->path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

FailureStore::FailureStore(fs::path working_folder, FailureStoreLimits limits,
                           std::function<void(const std::string&)> on_failure, WallClock wall_clock)
    : working_folder_(std::move(working_folder)),
      folder_(working_folder_ / kDiagnosticsFolder),
      limits_(limits),
      on_failure_(std::move(on_failure)),
      wall_clock_(wall_clock ? std::move(wall_clock) : [] { return std::chrono::system_clock::now(); }) {}

std::optional<fs::path> FailureStore::keep(const BgrImage& capture, long long row, int column, std::string_view reason,
                                           std::span<const ScreenRect> parts) noexcept {
  try {
    std::lock_guard lock(mutex_);
    std::optional<fs::path> saved = save(capture, row, column, reason, parts);
    prune();
    if (saved && !fs::exists(*saved)) return std::nullopt;  // larger than the whole bound
    return saved;
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("未知错误");
  }
  return std::nullopt;
}

std::optional<fs::path> FailureStore::save(const BgrImage& capture, long long row, int column, std::string_view reason,
                                           std::span<const ScreenRect> parts) {
  if (capture.empty()) return std::nullopt;  // nothing to show: not a failure of the store
  if (const auto link = link_on_the_way(working_folder_, kDiagnosticsFolder)) throw std::runtime_error(*link);
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) throw std::runtime_error("无法创建文件夹 " + path_to_utf8(folder_) + ": " + ec.message());
  if (const auto link = link_on_the_way(working_folder_, kDiagnosticsFolder)) throw std::runtime_error(*link);

  std::vector<unsigned char> png;
  if (!cv::imencode(".png", picture_of(capture, parts), png)) throw std::runtime_error("无法编码 PNG 图片");
  if (png.size() > limits_.max_bytes) return std::nullopt;

  const std::string name = failure_picture_name(wall_clock_(), row, column, reason);
  const std::string stem = name.substr(0, name.size() - 4);
  for (int n = 1; n < 100; ++n) {
    const fs::path path = folder_ / path_from_utf8(n == 1 ? name : stem + "_" + std::to_string(n) + ".png");
    std::optional<NewFile> file = NewFile::create(path);
    if (!file) continue;  // the name is taken (a picture of the same millisecond, or anything else)
    try {
      file->write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    } catch (...) {
      file.reset();
      fs::remove(path, ec);
      throw;
    }
    return path;
  }
  throw std::runtime_error("同名的图片太多: " + name);
}

void FailureStore::prune() {
  std::vector<fs::path> pictures = failure_pictures_in(folder_);
  std::vector<std::uintmax_t> sizes;
  std::uintmax_t total = 0;
  for (const fs::path& p : pictures) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(p, ec);
    sizes.push_back(ec ? 0 : size);
    total += sizes.back();
  }
  std::size_t count = pictures.size();
  for (std::size_t i = 0; i < pictures.size() && (count > limits_.max_pictures || total > limits_.max_bytes); ++i) {
    std::error_code ec;
    fs::remove(pictures[i], ec);  // a regular file of ours: removing never reaches behind a link
    if (ec) {
      log::warning("diagnostics", "cannot remove " + path_to_utf8(pictures[i]) + ": " + ec.message());
      continue;
    }
    --count;
    total -= sizes[i];
  }
}

void FailureStore::note_preflight(std::span<const std::string> lines, bool passed) noexcept {
  try {
    std::string text = passed ? "结果: 通过\n" : "结果: 未通过\n";
    text += format_local_time(wall_clock_(), "时间: %Y-%m-%d %H:%M:%S\n");
    for (const std::string& line : lines) text += line + "\n";
    std::lock_guard lock(mutex_);
    if (const auto link = link_on_the_way(working_folder_, fs::path(kDiagnosticsFolder) / path_from_utf8(kPreflightFile))) throw std::runtime_error(*link);
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) throw std::runtime_error("无法创建文件夹 " + path_to_utf8(folder_) + ": " + ec.message());
    write_file_atomically(folder_ / path_from_utf8(kPreflightFile), text);
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("未知错误");
  }
}

void FailureStore::report(const std::string& why) noexcept {
  log::warning("diagnostics", "failure picture not kept: " + why);
  bool first = false;
  {
    // Called after the lock of keep or note_preflight is released.
    std::lock_guard lock(mutex_);
    first = !reported_;
    reported_ = true;
  }
  if (first && on_failure_) {
    try {
      on_failure_("[警告] 无法保存出错画面（" + why + "），扫描继续");
    } catch (...) {
    }
  }
}

}  // namespace veltrane
