#include "calibration/calibration.hpp"

#include "config/calibration_layout.hpp"
#include "util/files.hpp"

namespace veltrane {

Calibration::Calibration(QWidget* root, ConfigRecord& config, WindowAccess& window, MonitorGeometry& monitors,
                         MessageBoxes* boxes)
    : root_(root), config_(config), window_(window), monitors_(monitors), boxes_(boxes) {}

Calibration::~Calibration() { *alive_ = false; }

template <class F>
auto Calibration::while_alive(F body) {
  return [alive = std::weak_ptr<bool>(alive_), body = std::move(body)](auto... args) {
    auto token = alive.lock();
    if (token && *token) body(args...);
  };
}

SelectionOverlay* Calibration::open_selection(const QString& picture_name, RegionCallback callback) {
  return new SelectionOverlay(root_, monitors_, picture_name, std::move(callback));
}

PointOverlay* Calibration::get_click(const QString& prompt, PointCallback callback, const QString& picture_name) {
  return veltrane::get_click(root_, monitors_, prompt, std::move(callback), picture_name);
}

ScreenPoint Calibration::game_origin() {
  auto origin = window_.game_origin();
  if (!origin) {
    tell_user(kNoGameWindowText);
    throw CalibrationAbandoned("no game window; calibration step abandoned, nothing stored");
  }
  return *origin;
}

void Calibration::store(const char* member, nlohmann::ordered_json value) {
  const auto& data = config_.data();
  const nlohmann::ordered_json old_value =
      data.is_object() && data.contains(member) ? data[member] : nlohmann::ordered_json();
  std::string line = calibration_change_line(member, old_value, value);
  config_.replace(member, std::move(value));
  // The game window's client size goes with every step, so that a scan can
  // tell a window resized since.
  if (const auto window = window_.find_game_window()) {
    if (const auto size = window_.facts(*window).client_size) {
      config_.replace(calibration_member::kGameSize, size_json(size->width, size->height));
    }
  }
  try {
    config_.save();
  } catch (const std::exception& failure) {
    tell_user("配置文件 " + path_to_utf8(config_.config_file()) + " 无法写入（" + failure.what() +
              "），本次校准只在程序运行期间有效。请确认该文件夹可写、文件未被其他程序占用，再重新校准。");
    throw;
  }
  if (log_) log_(line);
}

void Calibration::tell_user(const std::string& text) {
  if (boxes_) boxes_->show(BoxKind::warning, kCalibrationFailedTitle, text);
}

void Calibration::set_cell_size() {
  open_selection(kGuideCellSize, while_alive([this](int x, int y, int width, int height) {
                   store(calibration_member::kCellSize, cell_size_value({x, y, width, height}));
                 }));
}

void Calibration::set_ocr_region() {
  open_selection(kGuideOcrRegion, while_alive([this](int x, int y, int width, int height) {
                   const ScreenPoint origin = game_origin();
                   store(calibration_member::kOcrRegion, ocr_region_value({x, y, width, height}, origin));
                 }));
}

void Calibration::set_lock() {
  get_click(QString::fromUtf8(kPromptLock), while_alive([this](int x, int y) {
              const ScreenPoint origin = game_origin();
              store(calibration_member::kLock, lock_value({x, y}, origin));
            }),
            kGuideLock);
}

void Calibration::set_grid() {
  // Each pick opens the next overlay from its own callback; the picks are held
  // only by the chain, so an abandoned third pick drops them.
  auto p3 = [this](ScreenPoint first, ScreenPoint second) {
    return while_alive([this, first, second](int x, int y) {
      const ScreenPoint origin = game_origin();
      store(calibration_member::kGrid, grid_value(first, second, {x, y}, origin));
    });
  };
  auto p2 = [this, p3](ScreenPoint first) {
    return while_alive([this, first, p3](int x, int y) {
      get_click(QString::fromUtf8(kPromptGrid21), p3(first, {x, y}));
    });
  };
  auto p1 = while_alive([this, p2](int x, int y) { get_click(QString::fromUtf8(kPromptGrid12), p2({x, y})); });
  get_click(QString::fromUtf8(kPromptGrid11), p1, kGuideGrid);
}

}  // namespace veltrane
