#include "overlay_fixtures.hpp"

#include <chrono>
#include <fstream>

#include <QCoreApplication>
#include <QKeyEvent>

namespace veltrane::testing_support {

std::optional<ScreenPoint> FakeWindow::game_origin() {
  ++origin_lookups;
  overlay_open_at_lookup = shown_window("selection_overlay") != nullptr ||
                           shown_window("point_overlay") != nullptr || shown_window("guide_picture") != nullptr;
  return origin;
}

TempResources::TempResources() {
  root_ = std::filesystem::temp_directory_path() /
          ("veltrane-calib-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(root_ / "img");
  set_resource_root(root_);
}

TempResources::~TempResources() {
  set_resource_root(std::nullopt);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void TempResources::add_picture(const std::string& name, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  image.save(QString::fromStdString((root_ / "img" / name).string()), "PNG");
}

void TempResources::add_file(const std::string& name, const std::string& bytes) {
  std::ofstream(root_ / "img" / name, std::ios::binary) << bytes;
}

QList<QWidget*> shown_windows(const char* object_name) {
  QList<QWidget*> found;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String(object_name) && w->isVisible()) found.append(w);
  }
  return found;
}

QWidget* shown_window(const char* object_name) {
  const auto found = shown_windows(object_name);
  return found.isEmpty() ? nullptr : found.first();
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

void send_mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos) {
  QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

void press(QWidget* widget, QPoint pos, Qt::MouseButton button) {
  send_mouse(widget, QEvent::MouseButtonPress, button, button, pos);
}

void move_held(QWidget* widget, QPoint pos) {
  send_mouse(widget, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, pos);
}

void release(QWidget* widget, QPoint pos) {
  send_mouse(widget, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, pos);
}

void drag(QWidget* widget, QPoint from, QPoint to) {
  press(widget, from);
  move_held(widget, (from + to) / 2);
  move_held(widget, to);
  release(widget, to);
}

void send_key(QWidget* widget, int key) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace veltrane::testing_support
