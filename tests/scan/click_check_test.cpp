// Why a click must not go, in the words the scan's stop line uses.
#include <gtest/gtest.h>

#include "scan/click_check.hpp"

namespace veltrane {
namespace {

TEST(ClickCheck, EveryAnswerButTheGameNamesWhyNotAndWhere) {
  using Kind = ClickTarget::Kind;
  struct Case {
    ClickTarget target;
    std::optional<std::string> why;
  };
  const Case cases[] = {
      {{Kind::game}, std::nullopt},
      {{Kind::unknown}, std::nullopt},
      {{Kind::covered, "记事本", false}, "窗口“记事本”挡住了游戏中格子 2-3 的位置"},
      {{Kind::covered, "", false}, "另一个窗口挡住了游戏中格子 2-3 的位置"},
      {{Kind::covered, "Veltranebeta v1", true}, "本程序的窗口挡住了游戏中格子 2-3 的位置"},
      {{Kind::minimised}, "游戏窗口已最小化"},
      {{Kind::outside}, "格子 2-3 的位置不在游戏窗口的可见部分（游戏窗口被移动、缩小或移出了屏幕）"},
      {{Kind::no_game}, "游戏窗口已关闭"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.target.kind));
    EXPECT_EQ(click_blocked(c.target, "格子 2-3"), c.why);
    EXPECT_EQ(c.target.clickable(), !c.why.has_value());
  }
}

}  // namespace
}  // namespace veltrane
