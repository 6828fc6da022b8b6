#pragma once
// Why a click must not go where the scan meant it, in the user's words, from
// what the window access says lies under the point (WindowAccess::target_at).
#include <optional>
#include <string>

#include "platform/ports.hpp"

namespace veltrane {

// How long the scan may wait for the game to come back under a click point
// (a window closed, the game restored) before it stops, and how often it looks.
inline constexpr double kClickTargetPatience = 2.0;
inline constexpr double kClickTargetPoll = 0.1;

// Nothing when the click may go (the game, or a backend that cannot tell);
// otherwise why not, naming `what` ("格子 2-3", "锁定键", "翻页拖动"):
//   covered by another window:  窗口“记事本”挡住了游戏中格子 2-3 的位置
//   covered by one of ours:     本程序的窗口挡住了游戏中格子 2-3 的位置
//   minimised:                  游戏窗口已最小化
//   outside:                    格子 2-3 的位置不在游戏窗口的可见部分（游戏窗口被移动、缩小或移出了屏幕）
//   no game:                    游戏窗口已关闭
std::optional<std::string> click_blocked(const ClickTarget& target, const std::string& what);

}  // namespace veltrane
