#pragma once
// The check of the game window before a scan's first click: found, shown, of
// the size it was calibrated at, every point the scan clicks or drags through
// inside it, and its capture a picture. Pure: the scan gathers what the ports
// answer and logs what this gives.
#include <optional>
#include <string>
#include <vector>

#include "base/types.hpp"
#include "platform/ports.hpp"
#include "scan/failure_pictures.hpp"
#include "scan/log_sink.hpp"
#include "scan/scan_reach.hpp"

namespace veltrane {

struct PreflightInput {
  std::optional<WindowHandle> window;  // the game window, if one was found
  GameWindowFacts facts;               // what the backend tells of it
  BgrImage capture;                    // the scan's first capture, taken before any click
  std::optional<ClientSize> calibrated_size;
  // Where the scan clicks and drags, in the game window's own coordinates
  // (scan_reach for the origin (0, 0)); nothing when the calibration cannot
  // tell (the scan fails on that with its own line).
  std::optional<ScanReach> reach;
};

struct PreflightLine {
  std::string text;
  LogTag tag;
  friend bool operator==(const PreflightLine&, const PreflightLine&) = default;
};

struct PreflightOutcome {
  std::vector<PreflightLine> lines;  // in the order they are to be logged
  bool passed = false;
};

// Every finding that applies, each naming its cause and fix; a failed check
// makes `passed` false and adds the closing line. A record without the
// calibrated size costs one warning line and does not fail.
PreflightOutcome preflight(const PreflightInput& input);

// Hands the check's findings to `pictures` (may be null) and, when it failed,
// the capture it judged (nothing to keep when there was none). Never throws.
void keep_preflight(FailurePictures* pictures, const PreflightInput& input, const PreflightOutcome& outcome) noexcept;

namespace preflight_text {
inline constexpr const char* kPictureReason = "扫描前检查未通过";
inline constexpr const char* kNoWindow =
    "[检查] 找不到游戏窗口（标题为 Endfield 或 终末地）：请先启动游戏并打开背包，再开始扫描";
inline constexpr const char* kMinimised = "[检查] 游戏窗口已最小化：请还原游戏窗口并打开背包，再开始扫描";
inline constexpr const char* kNoCapture =
    "[检查] 无法截取游戏画面：可能原因：游戏已最小化、使用独占全屏、开启了 HDR、Windows 的“窗口化游戏优化”；"
    "请将游戏设为窗口化或无边框窗口，关闭 HDR 和窗口化游戏优化后再试";
inline constexpr const char* kNoCalibratedSize =
    "[警告] 配置中没有校准时的游戏窗口大小（较早版本的校准），无法检查窗口大小是否改变；重新校准任意一项即可记下";
inline constexpr const char* kFailed = "[停止] 扫描前检查未通过，没有点击任何位置";
std::string capture_way(const std::string& way);
std::string bitmap_scaled(const std::string& note);
std::string size_changed(ClientSize calibrated, ClientSize now);
std::string outside(const std::string& what, ScreenPoint at, ClientSize client);
}  // namespace preflight_text

}  // namespace veltrane
