#include "tools/practice-board/board_window.hpp"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

#include "util/files.hpp"

namespace board {
namespace {

// A press that moves less than this is a click; more is a drag.
constexpr int kDragThreshold = 4;

int button_number(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
  }
}

}  // namespace

BoardWindow::BoardWindow(BoardModel model, WindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), model_(std::move(model)), options_(std::move(options)) {
  if (!options_.clock) options_.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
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
  frame_ = picture_;  // the first frame, stall or not
  shown_ = frame_;
  // A fade is drawn at about 60 frames a second, as a game draws it.
  fade_timer_.setInterval(16);
  QObject::connect(&fade_timer_, &QTimer::timeout, this, [this] { draw_frame(); });
  stall_end_timer_.setSingleShot(true);
  stall_end_timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&stall_end_timer_, &QTimer::timeout, this, [this] { draw_frame(); });
}

std::int64_t BoardWindow::now() const { return options_.clock(); }

const QImage& BoardWindow::picture() {
  if (picture_stale_) {
    picture_ = render_board(model_, options_.render);
    picture_stale_ = false;
  }
  return picture_;
}

int BoardWindow::next_panel_delay() {
  if (options_.panel_delay_max_ms <= options_.panel_delay_min_ms) return options_.panel_delay_min_ms;
  return std::uniform_int_distribution<int>(options_.panel_delay_min_ms, options_.panel_delay_max_ms)(delays_);
}

void BoardWindow::start_fade(const QImage& before) {
  if (options_.panel_fade_ms <= 0) return;
  fade_from_ = before;
  fade_start_ms_ = now();
  fade_timer_.start();
}

bool BoardWindow::write_state() {
  if (options_.state_file.empty()) return true;
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  const Rect window{origin.x(), origin.y(), width(), height()};
  try {
    veltrane::write_file_atomically(
        options_.state_file,
        model_.state_json(options_.title.toStdString(), window, options_.stutter).dump(2) + "\n");
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "practice-board: cannot write the state: %s\n", e.what());
    return false;
  }
}

void BoardWindow::draw_frame() {
  const std::int64_t t = now();
  if (options_.stutter.stalled(t)) {
    // Nothing is drawn, not even the selection or the lock icon: the window
    // keeps its last frame, and a capture reads that until the stall ends.
    if (!stall_end_timer_.isActive()) {
      stall_end_timer_.start(static_cast<int>(std::max<std::int64_t>(1, options_.stutter.next_frame_at(t) - t)));
    }
    return;
  }
  QImage frame = picture();
  if (!fade_from_.isNull()) {
    // The panel before, fading out over the new one.
    const double left = fade_left(t - fade_start_ms_, options_.panel_fade_ms);
    if (left > 0) {
      const Rect& panel = model_.geometry().panel;
      const QRect area(panel.x, panel.y, panel.w, panel.h);
      QPainter p(&frame);
      p.setOpacity(left);
      p.drawImage(area, fade_from_, area);
    } else {
      fade_timer_.stop();
      fade_from_ = QImage();
    }
  }
  frame_ = std::move(frame);
  update();
}

const QImage& BoardWindow::presented() {
  const std::int64_t t = now();
  if (!options_.stutter.stalled(t)) {
    shown_ = frame_;
  } else if (frame_.cacheKey() != shown_.cacheKey() && !stall_end_timer_.isActive()) {
    // A frame drawn before the stall but painted only now (a busy machine)
    // waits for the stall's end too.
    stall_end_timer_.start(static_cast<int>(std::max<std::int64_t>(1, options_.stutter.next_frame_at(t) - t)));
  }
  return shown_;
}

void BoardWindow::changed() {
  picture_stale_ = true;
  draw_frame();
  if (options_.live_state) write_state();
}

void BoardWindow::paintEvent(QPaintEvent*) {
  // Only a frame drawn already, however often the system asks.
  QPainter p(this);
  p.drawImage(0, 0, presented());
}

void BoardWindow::note_input(const char* kind, QPoint at, int button) {
  model_.note_input({now(), kind, at.x(), at.y(), button});
}

void BoardWindow::arm_window_knobs() {
  if (knobs_armed_ || !model_.first_cell_click_ms()) return;
  knobs_armed_ = true;
  if (options_.minimise_after_ms >= 0) {
    QTimer::singleShot(options_.minimise_after_ms, this, [this] {
      model_.note_window_action({now(), "minimise", 0, 0});
      write_state();
      showMinimized();
    });
  }
  if (options_.move_after_ms >= 0) {
    QTimer::singleShot(options_.move_after_ms, this, [this] {
      model_.note_window_action({now(), "move", options_.move_to.x(), options_.move_to.y()});
      move(options_.move_to);
      write_state();
    });
  }
}

void BoardWindow::mousePressEvent(QMouseEvent* e) {
  note_input("press", e->position().toPoint(), button_number(e->button()));
  if (options_.live_state) write_state();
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
  picture_stale_ = true;
  draw_frame();
}

void BoardWindow::mouseReleaseEvent(QMouseEvent* e) {
  note_input("release", e->position().toPoint(), button_number(e->button()));
  if (e->button() != Qt::LeftButton || !pressed_) {
    if (options_.live_state) write_state();
    return;
  }
  pressed_ = false;
  const QPoint pos = e->position().toPoint();
  if (dragging_) {
    dragging_ = false;
    model_.drag_to(press_scroll_, press_point_.y() - pos.y());
    model_.record_drag(model_.scroll() - press_scroll_, now());
    changed();
    return;
  }
  const int delay = next_panel_delay();
  const bool delayed = delay > 0;
  const std::optional<int> shown_before = model_.shown();
  const QImage before = picture();
  const bool drawn = model_.click(pos.x(), pos.y(), now(), !delayed);
  arm_window_knobs();
  if (!drawn) {
    if (options_.live_state) write_state();
    return;
  }
  if (delayed && model_.selected() && !model_.panel_shown()) {
    const int generation = ++panel_generation_;
    QTimer::singleShot(delay, this, [this, generation] {
      if (generation != panel_generation_) return;
      start_fade(picture());
      model_.show_panel();
      changed();
    });
  }
  if (model_.shown() != shown_before) start_fade(before);
  changed();
}

void BoardWindow::wheelEvent(QWheelEvent* e) {
  note_input("wheel", e->position().toPoint(), 0);
  if (options_.live_state) write_state();
}

void BoardWindow::keyPressEvent(QKeyEvent* e) {
  note_input("key", QPoint(-1, -1), static_cast<int>(e->nativeScanCode()));
  if (options_.live_state) write_state();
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
// which sends it), so the board draws the frame it shows there itself, as a
// game's window does (in a stall the frame shown as it began). Elsewhere
// nothing is done here.
bool BoardWindow::nativeEvent(const QByteArray& type, void* message, qintptr* result) {
#ifdef _WIN32
  const MSG* msg = static_cast<const MSG*>(message);
  if (type == "windows_generic_MSG" && msg->message == WM_PRINTCLIENT && !frame_.isNull()) {
    HDC target = reinterpret_cast<HDC>(msg->wParam);
    const QImage& shown = presented();
    HBITMAP bitmap = shown.toHBITMAP();
    if (bitmap != nullptr) {
      if (HDC source = CreateCompatibleDC(target)) {
        HGDIOBJ previous = SelectObject(source, bitmap);
        BitBlt(target, 0, 0, shown.width(), shown.height(), source, 0, 0, SRCCOPY);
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
