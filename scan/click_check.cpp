#include "scan/click_check.hpp"

namespace veltrane {

std::optional<std::string> click_blocked(const ClickTarget& target, const std::string& what) {
  using Kind = ClickTarget::Kind;
  switch (target.kind) {
    case Kind::game:
    case Kind::unknown:
      return std::nullopt;
    case Kind::covered:
      if (target.cover_is_ours) return "本程序的窗口挡住了游戏中" + what + " 的位置";
      if (target.cover_title.empty()) return "另一个窗口挡住了游戏中" + what + " 的位置";
      return "窗口“" + target.cover_title + "”挡住了游戏中" + what + " 的位置";
    case Kind::minimised:
      return std::string("游戏窗口已最小化");
    case Kind::outside:
      return what + " 的位置不在游戏窗口的可见部分（游戏窗口被移动、缩小或移出了屏幕）";
    case Kind::no_game:
      return std::string("游戏窗口已关闭");
  }
  return std::nullopt;
}

}  // namespace veltrane
