#pragma once
// What the scan keeps of what went wrong: a picture of the window for each
// cell that was not read, gave no text, had its lock unconfirmed or stopped
// the scan, and of a refusal by the check before the first click, together
// with that check's findings. The scan sees only this interface; the folder
// of pictures is diagnostics/failure_store.hpp.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/types.hpp"
#include "util/files.hpp"

namespace veltrane {

class FailurePictures {
 public:
  // The row and column of a picture that belongs to no cell (the check before
  // the first click, a failure between rows).
  static constexpr long long kNoRow = -1;
  static constexpr int kNoColumn = -1;

  virtual ~FailurePictures() = default;

  // Saves `capture` (the game window's client area, BGR) as a PNG named by
  // the time, the cell (`row` and `column` counted from 0, as the scan counts
  // them) and `reason` (a few words, e.g. "未读到词条"). With `parts`, only
  // those rectangles of the capture (clamped to it; the cell and the panel,
  // say) are kept, side by side. Gives the file written, or nothing when it
  // could not be (an empty capture, a full disk, a folder that is a link).
  // Never throws: a failure costs the picture only.
  virtual std::optional<std::filesystem::path> keep(const BgrImage& capture, long long row, int column,
                                                    std::string_view reason,
                                                    std::span<const ScreenRect> parts = {}) noexcept = 0;

  // The findings of the last check before the first click, in the order they
  // were logged, and whether it passed: kept for the diagnostic bundle.
  virtual void note_preflight(std::span<const std::string> lines, bool passed) noexcept = 0;
};

// A picture kept as its folder and file name, as the user finds it beside
// the log; with "/" on every system, as the record and the bundle keep it.
inline std::string failure_picture_name(const std::filesystem::path& file) {
  return path_to_utf8(file.parent_path().filename()) + "/" + path_to_utf8(file.filename());
}

// The log line that names a picture kept.
inline std::string failure_picture_line(const std::filesystem::path& file) {
  return "[系统] 出错画面已保存: " + failure_picture_name(file);
}

}  // namespace veltrane
