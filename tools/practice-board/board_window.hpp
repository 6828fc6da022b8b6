#pragma once
// The practice board's window: a borderless window that shows the board and
// turns mouse input into clicks and drags of the model.
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "tools/practice-board/board_model.hpp"
#include "tools/practice-board/board_render.hpp"

namespace board {

struct WindowOptions {
  QString title = QStringLiteral("Endfield");
  RenderOptions render;
  // Delay before the panel appears after a click, drawn for each click from
  // min to max (both included).
  int panel_delay_min_ms = 0;
  int panel_delay_max_ms = 0;
  int panel_fade_ms = 0;                // a new panel fades in over this long
  std::filesystem::path state_file;     // where the state is written; empty: nowhere
  bool live_state = false;              // write the state after every change too
  // Frames dropped as a stuttering game drops them: while stalled the window
  // shows the last frame drawn, whatever happens meanwhile.
  Stutter stutter;
  // The window's own doings, counted from the first click on a cell (as a
  // scan starts): minimise itself, move itself to a screen point. Negative:
  // never.
  int minimise_after_ms = -1;
  int move_after_ms = -1;
  QPoint move_to;
  // The clock the board draws and stamps by, in milliseconds (the wall clock
  // unless a test sets another).
  std::function<std::int64_t()> clock;
};

class BoardWindow : public QWidget {
 public:
  BoardWindow(BoardModel model, WindowOptions options);

  const BoardModel& model() const { return model_; }
  // Writes the state file now (no-op without one). Gives false on failure.
  bool write_state();
  // The frame drawn last.
  const QImage& frame() const { return frame_; }
  // Draws a frame of the board as it is now, unless the board is stalled:
  // then the frame is drawn when the stall ends. The window calls it on
  // every change and about 60 times a second while a panel fades.
  void draw_frame();
  // What the window puts on the screen when asked to paint now (and what a
  // capture reads): the frame drawn last, or in a stall the one shown when
  // the stall began, even if a frame was drawn just before the stall and
  // is painted only now.
  const QImage& presented();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void showEvent(QShowEvent*) override;
  bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override;

 private:
  void changed();
  // The panel is about to change: it fades in from the picture before.
  void start_fade(const QImage& before);
  int next_panel_delay();
  std::int64_t now() const;
  // The board drawn as its model stands (drawn again only after a change).
  const QImage& picture();
  void note_input(const char* kind, QPoint at, int button);
  // Arms the minimise and move knobs at the first click on a cell.
  void arm_window_knobs();

  BoardModel model_;
  WindowOptions options_;
  QImage picture_;
  bool picture_stale_ = false;
  QImage frame_;  // the last frame drawn
  QImage shown_;  // the last frame painted
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint press_point_;
  int press_scroll_ = 0;
  int panel_generation_ = 0;
  std::mt19937 delays_{20261217u};  // the same delays in every run
  QImage fade_from_;                // the picture before the panel changed, while fading
  std::int64_t fade_start_ms_ = 0;
  QTimer fade_timer_;
  QTimer stall_end_timer_;  // draws the frame held back by a stall
  bool knobs_armed_ = false;
};

}  // namespace board
