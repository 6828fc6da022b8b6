#include "tools/practice-board/board_window.hpp"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

#include "util/files.hpp"

namespace board {
namespace {

std::int64_t now_ms() { return QDateTime::currentMSecsSinceEpoch(); }

// A press that moves less than this is a click; more is a drag.
constexpr int kDragThreshold = 4;

}  // namespace

BoardWindow::BoardWindow(BoardModel model, WindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), model_(std::move(model)), options_(std::move(options)) {
  setWindowTitle(options_.title);
  setFixedSize(model_.geometry().width, model_.geometry().height);
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Draw one opened panel before the window shows, so that loading the CJK
  // font does not delay the first panel that a click opens.
  {
    Item sample;
    sample.lines = {"攻击力提升 +15%"};
    BoardModel warm_up(model_.geometry(), {sample});
    warm_up.click(model_.geometry().first_x, model_.geometry().first_y, 0);
    render_board(warm_up, options_.render);
  }
  picture_ = render_board(model_, options_.render);
  // A fade is drawn at about 60 frames a second, as a game draws it.
  fade_timer_.setInterval(16);
  QObject::connect(&fade_timer_, &QTimer::timeout, this, [this] {
    if (fade_clock_.elapsed() >= options_.panel_fade_ms) {
      fade_timer_.stop();
      fade_from_ = QImage();
    }
    update();
  });
}

int BoardWindow::next_panel_delay() {
  if (options_.panel_delay_max_ms <= options_.panel_delay_min_ms) return options_.panel_delay_min_ms;
  return std::uniform_int_distribution<int>(options_.panel_delay_min_ms, options_.panel_delay_max_ms)(delays_);
}

void BoardWindow::start_fade(const QImage& before) {
  if (options_.panel_fade_ms <= 0) return;
  fade_from_ = before;
  fade_clock_.start();
  fade_timer_.start();
}

bool BoardWindow::write_state() {
  if (options_.state_file.empty()) return true;
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const Rect window{origin.x(), origin.y(), width(), height()};
  try {
    veltrane::write_file_atomically(options_.state_file,
                                    model_.state_json(options_.title.toStdString(), window).dump(2) + "\n");
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "practice-board: cannot write the state: %s\n", e.what());
    return false;
  }
}

void BoardWindow::changed() {
  picture_ = render_board(model_, options_.render);
  update();
  if (options_.live_state) write_state();
}

void BoardWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, picture_);
  if (!fade_from_.isNull() && options_.panel_fade_ms > 0) {
    // The panel before, fading out over the new one.
    const double left = 1.0 - static_cast<double>(fade_clock_.elapsed()) / options_.panel_fade_ms;
    if (left > 0) {
      const Rect& panel = model_.geometry().panel;
      const QRect area(panel.x, panel.y, panel.w, panel.h);
      p.setOpacity(left);
      p.drawImage(area, fade_from_, area);
    }
  }
}

void BoardWindow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  dragging_ = false;
  press_point_ = e->position().toPoint();
  press_scroll_ = model_.scroll();
}

void BoardWindow::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return;
  const QPoint pos = e->position().toPoint();
  if (!dragging_) {
    if ((pos - press_point_).manhattanLength() < kDragThreshold) return;
    if (!model_.drag_starts_at(press_point_.x(), press_point_.y())) return;
    dragging_ = true;
  }
  // Dragging up moves the content up: the scroll grows by the distance.
  model_.drag_to(press_scroll_, press_point_.y() - pos.y());
  picture_ = render_board(model_, options_.render);
  update();
}

void BoardWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  const QPoint pos = e->position().toPoint();
  if (dragging_) {
    dragging_ = false;
    model_.drag_to(press_scroll_, press_point_.y() - pos.y());
    model_.record_drag(model_.scroll() - press_scroll_, now_ms());
    changed();
    return;
  }
  const int delay = next_panel_delay();
  const bool delayed = delay > 0;
  const std::optional<int> shown_before = model_.shown();
  const QImage before = picture_;
  if (!model_.click(pos.x(), pos.y(), now_ms(), !delayed)) {
    if (options_.live_state) write_state();
    return;
  }
  if (delayed && model_.selected() && !model_.panel_shown()) {
    const int generation = ++panel_generation_;
    QTimer::singleShot(delay, this, [this, generation] {
      if (generation != panel_generation_) return;
      const QImage before_panel = picture_;
      model_.show_panel();
      changed();
      start_fade(before_panel);
    });
  }
  changed();
  if (model_.shown() != shown_before) start_fade(before);
}

void BoardWindow::moveEvent(QMoveEvent*) {
  if (options_.live_state) write_state();
}

void BoardWindow::showEvent(QShowEvent*) {
  // The position is known once the window manager has placed the window.
  QTimer::singleShot(0, this, [this] { write_state(); });
}

// PrintWindow asks a window to draw itself into a device context; Qt leaves
// WM_PRINTCLIENT unanswered (and Wine's PrintWindow goes through WM_PRINT,
// which sends it), so the board draws its picture there itself, as a game's
// window does. Elsewhere nothing is done here.
bool BoardWindow::nativeEvent(const QByteArray& type, void* message, qintptr* result) {
#ifdef _WIN32
  const MSG* msg = static_cast<const MSG*>(message);
  if (type == "windows_generic_MSG" && msg->message == WM_PRINTCLIENT && !picture_.isNull()) {
    HDC target = reinterpret_cast<HDC>(msg->wParam);
    HBITMAP bitmap = picture_.toHBITMAP();
    if (bitmap != nullptr) {
      if (HDC source = CreateCompatibleDC(target)) {
        HGDIOBJ previous = SelectObject(source, bitmap);
        BitBlt(target, 0, 0, picture_.width(), picture_.height(), source, 0, 0, SRCCOPY);
        SelectObject(source, previous);
        DeleteDC(source);
      }
      DeleteObject(bitmap);
    }
    *result = 0;
    return true;
  }
#else
  (void)type;
  (void)message;
  (void)result;
#endif
  return false;
}

}  // namespace board
