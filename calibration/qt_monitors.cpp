#include "calibration/qt_monitors.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "calibration/geometry.hpp"

namespace veltrane {

namespace {
ScreenRect from_qrect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
}  // namespace

ScreenRect QtMonitorGeometry::virtual_screen() {
  QRect box;
  for (QScreen* screen : QGuiApplication::screens()) box = box.united(screen->geometry());
  return from_qrect(box);
}

ScreenRect QtMonitorGeometry::primary_monitor() {
  QScreen* primary = QGuiApplication::primaryScreen();
  const ScreenRect all = virtual_screen();
  return primary ? effective_primary(all, from_qrect(primary->geometry())) : all;
}

}  // namespace veltrane
