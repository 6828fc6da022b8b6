// Takes the screenshots of the overlays shown in the README: run by
// take_screenshots.sh on a private X display with a compositor, over a mock
// game screen, with the program's own guide pictures.
#include <cstdio>
#include <functional>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "calibration/overlays.hpp"
#include "calibration/qt_monitors.hpp"

namespace {

using namespace veltrane;

void pause_ms(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A stand-in for the game: an inventory grid and an item panel.
class MockGame : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(24, 27, 34));
    const int cell = 96, gap = 14, x0 = 120, y0 = 160;
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 9; ++col) {
        const QRect box(x0 + col * (cell + gap), y0 + row * (cell + gap), cell, cell);
        p.setPen(QPen(QColor(88, 94, 110), 2));
        p.setBrush(QColor(58, 63, 76));
        p.drawRoundedRect(box, 6, 6);
        const QColor rarity = (row * 9 + col < 38) ? QColor(232, 180, 60) : QColor(160, 110, 220);
        p.fillRect(box.adjusted(3, cell - 12, -3, -3), rarity);
        p.setBrush(rarity);
        p.setPen(Qt::NoPen);
        const QPoint c = box.center() - QPoint(0, 6);
        p.drawPolygon(QPolygon({c + QPoint(0, -26), c + QPoint(20, -13), c + QPoint(20, 13), c + QPoint(0, 26),
                                c + QPoint(-20, 13), c + QPoint(-20, -13)}));
      }
    }
    const QRect panel(1200, 140, 580, 640);
    p.setPen(QPen(QColor(88, 94, 110), 2));
    p.setBrush(QColor(40, 44, 54));
    p.drawRoundedRect(panel, 10, 10);
    QFont title(QStringLiteral("Noto Sans CJK SC"), 26, QFont::Bold);
    p.setFont(title);
    p.setPen(QColor(232, 180, 60));
    p.drawText(panel.topLeft() + QPoint(30, 60), QStringLiteral("高阶基质"));
    p.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 20));
    p.setPen(QColor(240, 240, 240));
    const char* lines[] = {"敏捷提升 +20", "攻击提升 +12%", "附术：寒冷伤害提升"};
    for (int i = 0; i < 3; ++i) p.drawText(panel.topLeft() + QPoint(40, 300 + i * 70), QString::fromUtf8(lines[i]));
    // The lock icon: a body and a shackle.
    const QPoint lock = panel.topRight() + QPoint(-50, 50);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 240, 240));
    p.drawRoundedRect(QRect(lock.x() - 14, lock.y() - 4, 28, 22), 3, 3);
    p.setPen(QPen(QColor(240, 240, 240), 4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRect(lock.x() - 9, lock.y() - 20, 18, 30), 0, 180 * 16);
    p.setPen(QColor(200, 200, 200));
    p.drawText(QPoint(120, 110), QStringLiteral("Endfield · 库存"));
  }
};

bool save_screen(const QString& dir, const char* name) {
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
  const QString path = QDir(dir).filePath(QString::fromUtf8(name));
  const bool ok = shot.scaled(shot.width() / 2, shot.height() / 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                      .save(path, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

void send(QWidget* w, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos) {
  QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  QtMonitorGeometry monitors;
  bool ok = true;

  MockGame game;
  game.setWindowTitle("Endfield");
  game.setGeometry(QGuiApplication::primaryScreen()->geometry());
  game.show();
  pause_ms(600);

  QWidget root;  // stands for the main window, owner of the overlays

  // Region overlay with its guide picture, as it opens.
  auto* region = new SelectionOverlay(&root, monitors, "guide_matrix.png", [](int, int, int, int) {});
  pause_ms(600);
  ok &= save_screen(out, "overlay_region_guide.png");
  region->close();
  pause_ms(300);

  // Region overlay while the OCR region is dragged out.
  region = new SelectionOverlay(&root, monitors, "guide_roi.png", [](int, int, int, int) {});
  pause_ms(300);
  QWidget* canvas = region->canvas();
  send(canvas, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {1220, 400});
  send(canvas, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {1500, 560});
  send(canvas, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {1760, 640});
  pause_ms(400);
  ok &= save_screen(out, "overlay_region_drag.png");
  region->close();
  pause_ms(300);

  // Point overlay of the grid calibration with its guide picture, then the
  // prompt alone once the picture has gone.
  PointOverlay* point = get_click(&root, monitors, QStringLiteral("点：(1, 1)中心"), [](int, int) {}, "guide_grid.png");
  pause_ms(600);
  ok &= save_screen(out, "overlay_point_guide.png");
  pause_ms(kGuideRemoveMs);
  ok &= save_screen(out, "overlay_point_prompt.png");
  point->close();
  pause_ms(300);

  // Point overlay of the lock calibration with its guide picture.
  point = get_click(&root, monitors, QStringLiteral("点击锁定图标中心"), [](int, int) {}, "guide_lock.png");
  pause_ms(600);
  ok &= save_screen(out, "overlay_lock_guide.png");
  point->close();
  pause_ms(200);
  return ok ? 0 : 1;
}
