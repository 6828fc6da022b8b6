#include "style/style.hpp"

#include <QStringList>

namespace veltrane::style {

QFont yahei(int points, bool bold) {
  QFont font;
  font.setFamilies(QStringList{QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                               QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                               QStringLiteral("WenQuanYi Micro Hei")});
  font.setPointSize(points);
  font.setBold(bold);
  return font;
}

}  // namespace veltrane::style
