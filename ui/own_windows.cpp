#include "ui/own_windows.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>

namespace veltrane::ui {

namespace {

std::vector<QWidget*> shown_windows() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isWindow() && w->isVisible()) out.push_back(w);
  }
  return out;
}

ScreenRect frame_of(const QWidget* w) {
  const QRect f = w->frameGeometry();
  return {f.x(), f.y(), f.width(), f.height()};
}

std::vector<ScreenRect> usable_areas() {
  std::vector<ScreenRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect g = screen->availableGeometry();
    areas.push_back({g.x(), g.y(), g.width(), g.height()});
  }
  return areas;
}

}  // namespace

KeepClearOutcome keep_windows_clear(const ScanReach& reach) {
  KeepClearOutcome outcome;
  const std::vector<ScreenRect> areas = usable_areas();
  std::vector<std::pair<QPointer<QWidget>, QPoint>> moves;
  for (QWidget* w : shown_windows()) {
    const ScreenRect frame = frame_of(w);
    if (!covered_by(frame, reach)) continue;
    const auto place = place_clear_of(reach, frame, areas);
    if (!place) continue;  // found again below
    w->move(place->x, place->y);  // a window's position is that of its frame
    for (const ScreenRect& part : rect_minus(frame, {place->x, place->y, frame.width, frame.height}))
      outcome.uncovered.push_back(part);
    moves.emplace_back(w, QPoint(place->x, place->y));
  }
  outcome.moved = !moves.empty();

  // A window manager carries a move out in its own time; the scan's first
  // click must not come before it.
  QElapsedTimer waited;
  waited.start();
  auto all_there = [&] {
    for (const auto& [w, target] : moves) {
      if (w && w->isVisible() && w->frameGeometry().topLeft() != target) return false;
    }
    return true;
  };
  while (!moves.empty() && waited.elapsed() < 1000) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    if (all_there()) break;
    QThread::msleep(10);
  }

  for (QWidget* w : shown_windows()) {
    if (auto what = covered_by(frame_of(w), reach)) {
      outcome.still_covered = std::move(what);
      break;
    }
  }
  return outcome;
}

KeepClearOutcome keep_windows_clear_from_any_thread(const ScanReach& reach, int patience_ms) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return {};
  if (QThread::currentThread() == app->thread()) return keep_windows_clear(reach);
  auto done = std::make_shared<std::promise<KeepClearOutcome>>();
  std::future<KeepClearOutcome> outcome = done->get_future();
  QMetaObject::invokeMethod(
      app, [done, reach] { done->set_value(keep_windows_clear(reach)); }, Qt::QueuedConnection);
  if (outcome.wait_for(std::chrono::milliseconds(patience_ms)) == std::future_status::ready) return outcome.get();
  KeepClearOutcome late;
  late.still_covered = "本程序的窗口";
  return late;
}

}  // namespace veltrane::ui
