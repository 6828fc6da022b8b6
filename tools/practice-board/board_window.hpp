#pragma once
// The practice board's window: a borderless window that shows the board and
// turns mouse input into clicks and drags of the model.
#include <QImage>
#include <QWidget>
#include <filesystem>
#include <optional>

#include "tools/practice-board/board_model.hpp"
#include "tools/practice-board/board_render.hpp"

namespace board {

struct WindowOptions {
  QString title = QStringLiteral("Endfield");
  RenderOptions render;
  int panel_delay_ms = 0;               // delay before the panel appears after a click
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

  BoardModel model_;
  WindowOptions options_;
  QImage picture_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPoint press_point_;
  int press_scroll_ = 0;
  int panel_generation_ = 0;
};

}  // namespace board
