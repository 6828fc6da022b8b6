#pragma once
// The practice board's window: a borderless window that shows the board and
// turns mouse input into clicks and drags of the model.
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <filesystem>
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
};

class BoardWindow : public QWidget {
 public:
  BoardWindow(BoardModel model, WindowOptions options);

  const BoardModel& model() const { return model_; }
  // Writes the state file now (no-op without one). Gives false on failure.
  bool write_state();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void showEvent(QShowEvent*) override;
  bool nativeEvent(const QByteArray& type, void* message, qintptr* result) override;

 private:
  void changed();
  // The panel just changed: it fades in from the picture shown before.
  void start_fade(const QImage& before);
  int next_panel_delay();

  BoardModel model_;
  WindowOptions options_;
  QImage picture_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint press_point_;
  int press_scroll_ = 0;
  int panel_generation_ = 0;
  std::mt19937 delays_{20261217u};  // the same delays in every run
  QImage fade_from_;                // the picture before the panel changed, while fading
  QElapsedTimer fade_clock_;
  QTimer fade_timer_;
};

}  // namespace board
