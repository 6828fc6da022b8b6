#include "scan/drag_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "config/settings.hpp"

namespace veltrane {

namespace {

long long whole(double v) { return std::llround(v); }

// A distance the settings accept.
long long usable_distance(double v) {
  if (!std::isfinite(v)) return 1;
  return std::clamp<long long>(whole(v), 1, static_cast<long long>(kMaxScrollDistance));
}

}  // namespace

namespace drag_text {

std::string distance_should_be(long long distance, long long pitch) {
  return "翻页距离应为约 " + std::to_string(distance) + " 像素（网格行距 " + std::to_string(pitch) + "）";
}

std::string corrected(int moved, long long expected, long long old_distance, long long new_distance) {
  return "[翻页] 网格实际移动 " + std::to_string(moved) + " 像素（应为 " + std::to_string(expected) +
         "），下次翻页距离 " + std::to_string(old_distance) + " → " + std::to_string(new_distance) + " 像素";
}

std::string wrong_rows(long long distance, int moved, long long expected, long long should_be, long long pitch) {
  return "[停止] 翻页 " + std::to_string(distance) + " 像素后网格移动了 " + std::to_string(moved) +
         " 像素，应移动一行 " + std::to_string(expected) + " 像素，会跳过或重复读取格子：" +
         distance_should_be(should_be, pitch);
}

std::string off_the_rows(long long distance, long long should_be, long long pitch) {
  return "[停止] 翻页 " + std::to_string(distance) +
         " 像素后网格没有正好移动一行（各行外观相同，无法确定移动了多少），会跳过或重复读取格子：" +
         distance_should_be(should_be, pitch);
}

std::string not_the_grid() {
  return "[停止] 翻页后网格区域的画面与翻页前对不上：游戏可能换了画面、弹出了窗口或被其他窗口挡住";
}

std::string unchecked(long long distance) {
  return "[翻页] 无法从画面判断网格移动了多少（网格空白，或各行看起来都一样），按 " + std::to_string(distance) +
         " 像素继续";
}

}  // namespace drag_text

DragCheck::DragCheck(double pitch, int cell_height, int rows)
    : pitch_(std::isfinite(pitch) ? std::fabs(pitch) : 0), expected_(pitch_ * std::max(1, rows)) {
  const double base = cell_height > 0 ? std::min(pitch_, static_cast<double>(cell_height)) : pitch_;
  limit_ = std::max(1.0, 0.25 * base);
  fine_ = std::min(limit_, std::max(2.0, pitch_ / 30));
}

long long DragCheck::next_distance(long long setting) const { return corrected_.value_or(setting); }

DragVerdict DragCheck::after_drag(long long distance, const GridShift& shift) {
  DragVerdict verdict;
  verdict.next_distance = distance;
  verdict.row_offset = static_cast<int>(whole(-offset_));
  switch (shift.kind) {
    case GridShift::Kind::unmeasurable:
      verdict.kind = DragVerdict::Kind::unchecked;
      verdict.log_line = drag_text::unchecked(distance);
      return verdict;
    case GridShift::Kind::mismatch:
      verdict.kind = DragVerdict::Kind::stop;
      verdict.log_line = drag_text::not_the_grid();
      return verdict;
    case GridShift::Kind::clear:
      return settle(distance, shift.shift);
    case GridShift::Kind::ambiguous:
      break;
  }
  // Rows that look alike: the shifts that fit lie whole rows apart, and the
  // drag itself says which is likely: its distance times the game's ratio of
  // move to drag as the last drag measured it (one to one before that).
  const double predicted = static_cast<double>(distance) * gain_.value_or(1.0);
  int nearest = shift.shift;
  for (int c : shift.candidates) {
    if (std::fabs(c - predicted) < std::fabs(nearest - predicted)) nearest = c;
  }
  if (std::fabs(offset_ + nearest - expected_) <= limit_ || std::abs(nearest) < limit_) return settle(distance, nearest);
  verdict.kind = DragVerdict::Kind::stop;
  const long long should_be =
      nearest > 0 && distance > 0 ? usable_distance(expected_ * static_cast<double>(distance) / nearest) : whole(pitch_);
  verdict.log_line = drag_text::off_the_rows(distance, should_be, whole(pitch_));
  return verdict;
}

DragVerdict DragCheck::settle(long long distance, int moved) {
  DragVerdict verdict;
  verdict.next_distance = distance;
  if (std::abs(moved) < limit_) {
    verdict.kind = DragVerdict::Kind::not_moved;
    verdict.row_offset = static_cast<int>(whole(-offset_));
    return verdict;
  }
  const std::optional<double> gain =
      moved > 0 && distance > 0 ? std::optional<double>(moved / static_cast<double>(distance)) : std::nullopt;
  const double offset = offset_ + moved - expected_;
  // Short by more than the tolerance although the drag, at the ratio the
  // last drags showed (one to one before any), should have moved a row.
  const double should_move = static_cast<double>(distance) * gain_.value_or(1.0);
  if (offset < -limit_ && moved > 0 && should_move >= expected_ - limit_ && moved < should_move - limit_) {
    verdict.kind = DragVerdict::Kind::reached_end;
    verdict.row_offset = static_cast<int>(whole(-offset));
    return verdict;
  }
  if (std::fabs(offset) > limit_) {
    verdict.kind = DragVerdict::Kind::stop;
    verdict.row_offset = static_cast<int>(whole(-offset));
    const long long should_be = gain ? usable_distance(expected_ / *gain) : whole(pitch_);
    verdict.log_line = drag_text::wrong_rows(distance, moved, whole(expected_), should_be, whole(pitch_));
    return verdict;
  }
  offset_ = offset;
  gain_ = gain;
  verdict.row_offset = static_cast<int>(whole(-offset_));
  if (std::fabs(moved - expected_) <= fine_ && std::fabs(offset_) <= fine_) {
    verdict.kind = DragVerdict::Kind::fine;
    return verdict;
  }
  // The next drag brings the rows back to their place; the one after it
  // moves a row again.
  verdict.kind = DragVerdict::Kind::corrected;
  verdict.next_distance = usable_distance((expected_ - offset_) / gain.value_or(1.0));
  corrected_ = verdict.next_distance;
  verdict.log_line = drag_text::corrected(moved, whole(expected_), distance, verdict.next_distance);
  return verdict;
}

}  // namespace veltrane
