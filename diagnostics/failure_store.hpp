#pragma once
// The folder of pictures of what went wrong ("diagnostics" beside the log):
// PNG files named by time and cell, bounded in number and bytes, the oldest
// removed first. Nothing is written through or removed behind a symbolic
// link: a folder that is a link is refused, pictures are made as new files
// only, and only regular files of the store's own naming are counted or
// removed.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/failure_pictures.hpp"

namespace veltrane {

inline constexpr const char* kDiagnosticsFolder = "diagnostics";
// The findings of the last check before the first click, in the folder.
inline constexpr const char* kPreflightFile = "最近一次扫描前检查.txt";

struct FailureStoreLimits {
  std::size_t max_pictures = 100;
  std::uintmax_t max_bytes = 50u << 20;
};

class FailureStore final : public FailurePictures {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;
  // The folder is "diagnostics" in `working_folder` (empty: the current
  // folder at each use). `on_failure` hears the first failure to save (in the
  // user's words), once for the life of the store; later failures go to the
  // log file only.
  explicit FailureStore(std::filesystem::path working_folder, FailureStoreLimits limits = {},
               std::function<void(const std::string&)> on_failure = {}, WallClock wall_clock = {});

  std::optional<std::filesystem::path> keep(const BgrImage& capture, long long row, int column,
                                            std::string_view reason,
                                            std::span<const ScreenRect> parts = {}) noexcept override;
  void note_preflight(std::span<const std::string> lines, bool passed) noexcept override;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::optional<std::filesystem::path> save(const BgrImage& capture, long long row, int column,
                                            std::string_view reason, std::span<const ScreenRect> parts);
  void prune();
  void report(const std::string& why) noexcept;

  std::filesystem::path working_folder_, folder_;
  FailureStoreLimits limits_;
  std::function<void(const std::string&)> on_failure_;
  WallClock wall_clock_;
  std::mutex mutex_;
  bool reported_ = false;
};

// The pictures of a store's folder (regular files of its naming, never links),
// oldest first.
std::vector<std::filesystem::path> failure_pictures_in(const std::filesystem::path& folder);

// The file name of a picture: "<YYYYMMDD-HHMMSS-mmm>_<row>行<column>列_<reason>.png"
// with the row and column counted from 1 ("检查" instead of a cell where there
// is none), and the reason cut to 40 bytes with anything a file name cannot
// hold replaced by "_".
std::string failure_picture_name(std::chrono::system_clock::time_point when, long long row, int column,
                                 std::string_view reason);

// Whether a folder is the store's: not a symbolic link, nor under one between
// `base` and it. Gives the reason when it is not.
std::optional<std::string> link_on_the_way(const std::filesystem::path& base, const std::filesystem::path& relative);

}  // namespace veltrane
