#include "style/style.hpp"

#include <QStringList>

namespace veltrane::style {

namespace {
double zoom_factor = 1.0;
}  // namespace

void set_text_zoom(double zoom) { zoom_factor = zoom > 0 ? zoom : 1.0; }
double text_zoom() { return zoom_factor; }

QFont yahei(int points, bool bold) {
  QFont font;
  font.setFamilies(QStringList{QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                               QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                               QStringLiteral("WenQuanYi Micro Hei")});
  font.setPointSizeF(points * zoom_factor);
  font.setBold(bold);
  return font;
}

}  // namespace veltrane::style
