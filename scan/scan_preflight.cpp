#include "scan/scan_preflight.hpp"

#include "gamewindow/pixels.hpp"
#include "scan/scan_text.hpp"

namespace veltrane {

namespace {

std::string size_text(ClientSize s) { return std::to_string(s.width) + "×" + std::to_string(s.height); }

bool inside(ScreenPoint p, ClientSize c) { return p.x >= 0 && p.y >= 0 && p.x < c.width && p.y < c.height; }

// The first point of `reach` outside the client area, named as the log names
// it, with what to calibrate again.
std::optional<std::string> first_outside(const ScanReach& reach, ClientSize client) {
  for (const ScanReach::Target& target : reach.clicks) {
    if (!inside(target.at, client)) return preflight_text::outside(target.what, target.at, client);
  }
  for (const std::optional<ScreenPoint>& end : {reach.drag_from, reach.drag_to}) {
    if (end && !inside(*end, client)) return preflight_text::outside("翻页拖动", *end, client);
  }
  return std::nullopt;
}

}  // namespace

PreflightOutcome preflight(const PreflightInput& in) {
  PreflightOutcome out;
  bool failed = false;
  auto fail = [&](std::string text) {
    out.lines.push_back({std::move(text), LogTag::red});
    failed = true;
  };
  if (!in.window) {
    fail(preflight_text::kNoWindow);
  } else if (in.facts.minimised) {
    fail(preflight_text::kMinimised);
  } else {
    if (!in.facts.capture_way.empty())
      out.lines.push_back({preflight_text::capture_way(in.facts.capture_way), LogTag::blue});
    if (!in.facts.bitmap_scaled.empty()) fail(preflight_text::bitmap_scaled(in.facts.bitmap_scaled));

    std::optional<ClientSize> now = in.facts.client_size;
    if (!in.capture.empty()) now = ClientSize{in.capture.cols, in.capture.rows};
    if (in.capture.empty()) {
      fail(preflight_text::kNoCapture);
    } else if (const PictureCheck picture = check_picture(in.capture); picture.fault != PictureCheck::none) {
      fail("[检查] " + scan_text::picture_fault(picture));
    }
    if (!in.calibrated_size) {
      out.lines.push_back({preflight_text::kNoCalibratedSize, LogTag::red});
    } else if (now && *now != *in.calibrated_size) {
      fail(preflight_text::size_changed(*in.calibrated_size, *now));
    }
    if (now && in.reach) {
      if (const auto outside = first_outside(*in.reach, *now)) fail(*outside);
    }
  }
  out.passed = !failed;
  if (failed) out.lines.push_back({preflight_text::kFailed, LogTag::red});
  return out;
}

void keep_preflight(FailurePictures* pictures, const PreflightInput& input, const PreflightOutcome& outcome) noexcept {
  if (!pictures) return;
  try {
    std::vector<std::string> lines;
    for (const PreflightLine& line : outcome.lines) lines.push_back(line.text);
    pictures->note_preflight(lines, outcome.passed);
  } catch (...) {
    // Out of memory for a few lines: the scan goes on without them.
  }
  if (!outcome.passed && !input.capture.empty()) {
    pictures->keep(input.capture, FailurePictures::kNoRow, FailurePictures::kNoColumn, preflight_text::kPictureReason);
  }
}

namespace preflight_text {

std::string capture_way(const std::string& way) { return "[检查] 截图方式: " + way; }

std::string bitmap_scaled(const std::string& note) {
  return "[检查] Windows 正在以位图方式缩放游戏窗口（" + note +
         "），截图与点击位置会对不上：请在游戏程序的“属性 → 兼容性 → 更改高 DPI 设置”中勾选"
         "“替代高 DPI 缩放行为”（由“应用程序”执行），然后重新校准";
}

std::string size_changed(ClientSize calibrated, ClientSize now) {
  return "[检查] 游戏窗口大小与校准时不同：校准时 " + size_text(calibrated) + "，现在 " + size_text(now) +
         "：请把游戏窗口调回 " + size_text(calibrated) + "，或在现在的大小下重新校准全部四项";
}

std::string outside(const std::string& what, ScreenPoint at, ClientSize client) {
  std::string fix = "格子位置";
  if (what == "锁定键") fix = "锁定键";
  if (what == "翻页拖动") fix = "格子位置，或减小“翻页距离”";
  return "[检查] " + what + " 的位置 (" + std::to_string(at.x) + ", " + std::to_string(at.y) + ") 在游戏窗口（" +
         size_text(client) + "）之外：请重新校准" + fix;
}

}  // namespace preflight_text

}  // namespace veltrane
