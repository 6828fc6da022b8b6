#include "scan/scan_text.hpp"

#include <cmath>
#include <cstdio>

namespace veltrane {

std::string join_lines(const std::vector<OcrLine>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += "，";
    joined += lines[i].text;
  }
  return joined;
}

std::string position_text(long long row, int column) {
  return std::to_string(row + 1) + "-" + std::to_string(column + 1);
}

namespace scan_text {
std::string checking(long long row, int column) { return "--- 检查: " + position_text(row, column) + " ---"; }
std::string recognised(const std::string& cleaned) { return "识别结果: " + cleaned; }
std::string dragging(long long distance) { return "[翻页] 向上滑动 " + std::to_string(distance) + " 像素..."; }
std::string failure(const std::string& description) { return "[异常] " + description; }
std::string panel_unchanged(long long row, int column) {
  return "[警告] " + position_text(row, column) + " 点击后游戏画面没有任何变化（游戏可能没有响应）：未读取，不锁定";
}
std::string panel_text_unchanged(long long row, int column) {
  return "[警告] " + position_text(row, column) + " 的面板与点击前相同，可能仍是上一个基质的：未读取，不锁定";
}
std::string first_cell_open(long long row, int column, const std::string& aside) {
  const std::string cell = position_text(row, column);
  return "[系统] 点击 " + cell + " 后面板没有变化，它可能在扫描前已打开：先点 " + aside + "，再点回 " + cell;
}

std::string panel_still_changing(long long row, int column) {
  return "[警告] " + position_text(row, column) + " 点击后面板一直在变化，没有静止下来：未读取，不锁定";
}
std::string panel_changed_after_read(long long row, int column) {
  return "[警告] " + position_text(row, column) + " 的面板在识别后又有变化（重读后仍不一致）：未读取，不锁定";
}
std::string speed_shorter_than_answer(double speed, double settled) {
  char said[32], advice[32];
  std::snprintf(said, sizeof said, "%.2g", speed);
  std::snprintf(advice, sizeof advice, "%.1f", std::ceil((settled + 0.05) * 10) / 10);
  char took[32];
  std::snprintf(took, sizeof took, "%.2f", settled);
  return std::string("[提示] “速度” ") + said + " 秒短于游戏显示面板所需的时间（约 " + took +
         " 秒）：每个格子都要多等面板静止，扫描会变慢。建议把“速度”设为 " + advice + " 或以上，或打开快速模式";
}
std::string lock_unconfirmed(long long row, int column) {
  return "[警告] 锁定未确认: " + position_text(row, column) + " 点击锁定后仍显示未锁定";
}
std::string no_text_summary(long long count) {
  return "[提示] 本次扫描有 " + std::to_string(count) + " 个金色基质未读到词条，游戏面板可能来不及显示，请调大“速度”";
}
std::string record_failed(const std::string& why) { return "[警告] 扫描记录无法写入: " + why; }
std::string record_written(const std::string& file) { return "[系统] 扫描记录: " + file; }
std::string own_window_in_the_way(const std::string& what) {
  return "[错误] 本程序窗口挡住了扫描要点击的位置（" + what + "），且屏幕上没有可移开的地方：请移开窗口后再开始";
}
namespace {
std::string rgb_text(const cv::Vec3b& bgr) {
  return "RGB(" + std::to_string(bgr[2]) + ", " + std::to_string(bgr[1]) + ", " + std::to_string(bgr[0]) + ")";
}
}  // namespace

std::string first_cell_not_gold(const std::optional<cv::Vec3b>& bgr) {
  return "[提示] 第一个格子 1-1 底部测得的颜色为 " + (bgr ? rgb_text(*bgr) : std::string("（无法测量）")) +
         "，不是金色。如果背包第一个物品确实是金色，可能是 HDR、夜间模式（护眼模式）或颜色滤镜让画面偏色，"
         "或格子位置校准有误：请关闭这些显示设置，或重新校准格子";
}

std::string picture_fault(const PictureCheck& check) {
  const std::string what = check.fault == PictureCheck::black
                               ? "游戏画面截图全黑"
                               : "游戏画面截图只有一种颜色 " + rgb_text(check.colour);
  return what +
         "：可能原因：游戏已最小化、使用独占全屏、开启了 HDR、Windows 的“窗口化游戏优化”；"
         "请将游戏设为窗口化或无边框窗口，关闭 HDR 和窗口化游戏优化后再试";
}

std::string game_not_answering(int cells, long long first_row, int first_column) {
  return "[错误] 游戏无响应：连续 " + std::to_string(cells) +
         " 个格子点击后面板没有变化，扫描已停止。请确认游戏正常运行后重新开始；从 " +
         position_text(first_row, first_column) + " 起的基质未读取";
}

std::string clicks_not_taken(int cells, long long first_row, int first_column) {
  return "[错误] 连续 " + std::to_string(cells) +
         " 个格子点击后面板文字都与点击前相同：游戏可能没有接收点击（游戏正显示其他界面或弹窗，或窗口被挡住），"
         "扫描已停止。请回到背包界面，从 " +
         position_text(first_row, first_column) + " 起重新扫描；这些基质都没有点击锁定";
}

std::string summary(const ScanCounts& c) {
  return "[统计] 读取 " + std::to_string(c.read) + " 个，锁定 " + std::to_string(c.locked) + " 个，原已锁定 " +
         std::to_string(c.already_locked) + " 个，锁定未确认 " + std::to_string(c.unconfirmed) + " 个，未读取 " +
         std::to_string(c.not_read) + " 个";
}

std::string read_only_summary(const ScanCounts& c) {
  return "[统计] 只读扫描：读取 " + std::to_string(c.read) + " 个，符合 " +
         std::to_string(c.already_locked + c.read_only_unlocked) + " 个（其中未锁定 " +
         std::to_string(c.read_only_unlocked) + " 个），未读取 " + std::to_string(c.not_read) + " 个，未点击锁定";
}

std::string drag_did_not_move(long long distance) {
  return "[停止] 翻页 " + std::to_string(distance) +
         " 像素后格子没有移动：已到背包末尾，或游戏没有响应拖动；如未到末尾，请检查“翻页距离”与格子校准";
}

std::string click_refused(const std::string& reason, const std::string& continue_from) {
  return "[停止] " + reason + "：没有点击，扫描已停止。" + scan_text::continue_from(continue_from);
}

std::string continue_from(const std::string& cell) {
  return "请把游戏窗口恢复到可见、不被遮挡的位置后，从 " + cell + " 起继续扫描";
}

std::string unread_cells(const std::vector<std::string>& cells, const std::string& stopped_at) {
  std::string text = "[统计] ";
  if (!cells.empty()) {
    std::string list;
    for (const std::string& c : cells) list += (list.empty() ? "" : "、") + c;
    text += "未读取的格子：" + list + (stopped_at.empty() ? "；" : "，以及 " + stopped_at + " 起尚未扫描的格子；");
  } else {
    text += "扫描在 " + stopped_at + " 前停止；";
  }
  return text + "请从 " + (cells.empty() ? stopped_at : cells.front()) + " 起重新扫描";
}

}  // namespace scan_text

}  // namespace veltrane
