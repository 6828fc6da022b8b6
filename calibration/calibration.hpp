#pragma once
// The four calibration procedures behind the main window's calibration
// buttons. Each opens its overlay and returns at once; the overlay's callback
// turns the pick into a value, stores it whole in the configuration record and
// saves it. A step that needs the game origin and finds no game window stores
// nothing and saves nothing.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <QPointer>
#include <QWidget>

#include "calibration/overlays.hpp"
#include "config/config_record.hpp"
#include "platform/ports.hpp"
#include "util/message_box.hpp"

namespace veltrane {

// What the user is told when a step could not finish (title, then texts).
inline constexpr const char* kCalibrationFailedTitle = "校准失败";
inline constexpr const char* kNoGameWindowText =
    "找不到游戏窗口（标题为“Endfield”或“终末地”），本次校准没有保存。请先打开游戏并显示背包，再重新校准。";

// Guide pictures and prompts of the procedures.
inline constexpr const char* kGuideCellSize = "guide_matrix.png";
inline constexpr const char* kGuideOcrRegion = "guide_roi.png";
inline constexpr const char* kGuideGrid = "guide_grid.png";
inline constexpr const char* kGuideLock = "guide_lock.png";
inline constexpr const char* kPromptGrid11 = "点：(1, 1)中心";
inline constexpr const char* kPromptGrid12 = "点：(1, 2)中心";
inline constexpr const char* kPromptGrid21 = "点：(2, 1)中心";
inline constexpr const char* kPromptLock = "点击锁定图标中心";

// A calibration step that could not finish (no game window); it goes to
// the log like any failure of a handler.
class CalibrationAbandoned : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Calibration {
 public:
  // `config` must outlive this object. A failed save leaves the stored value
  // in the record and goes to the log like any failure of a handler. Every
  // step that cannot finish (no game window, a failed save) is also told to
  // the user in a box, when `boxes` is given.
  Calibration(QWidget* root, ConfigRecord& config, WindowAccess& window, MonitorGeometry& monitors,
              MessageBoxes* boxes = nullptr);
  ~Calibration();
  Calibration(const Calibration&) = delete;
  Calibration& operator=(const Calibration&) = delete;

  void set_cell_size();   // cell size: matrix_size
  void set_ocr_region();  // OCR region: roi
  void set_grid();        // grid origin and pitch: grid, three picks in a row
  void set_lock();        // lock icon: lock

  // Where a completed step says what it replaced ("old → new"); nothing is
  // said before this is set.
  void set_log(std::function<void(const std::string& line)> log) { log_ = std::move(log); }

  // The overlays, opened under the main window with the current monitors.
  SelectionOverlay* open_selection(const QString& picture_name, RegionCallback callback);
  PointOverlay* get_click(const QString& prompt, PointCallback callback, const QString& picture_name = {});

 private:
  ScreenPoint game_origin();
  void tell_user(const std::string& text);
  void store(const char* member, nlohmann::ordered_json value);
  // Wraps a step's callback so that it does nothing once this object is gone.
  template <class F>
  auto while_alive(F body);

  QPointer<QWidget> root_;
  ConfigRecord& config_;
  WindowAccess& window_;
  MonitorGeometry& monitors_;
  MessageBoxes* boxes_;
  std::function<void(const std::string&)> log_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace veltrane
