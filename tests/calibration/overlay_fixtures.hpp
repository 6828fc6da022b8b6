#pragma once
// Fakes and input helpers shared by the overlay and calibration widget tests.
#include <filesystem>
#include <optional>
#include <string>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include "calibration/calibration.hpp"
#include "calibration/overlays.hpp"
#include "platform/ports.hpp"
#include "tests/support/scratch_folder.hpp"

namespace veltrane::testing_support {

class FakeMonitors : public MonitorGeometry {
 public:
  ScreenRect virtual_rect{0, 0, 1920, 1080};
  ScreenRect primary_rect{0, 0, 1920, 1080};
  ScreenRect virtual_screen() override { return virtual_rect; }
  ScreenRect primary_monitor() override { return primary_rect; }
};

// Two monitors: an 800-pixel one left of a 1920 x 1080 primary.
inline void use_left_monitor_layout(FakeMonitors& monitors) {
  monitors.virtual_rect = {-800, 0, 2720, 1080};
  monitors.primary_rect = {0, 0, 1920, 1080};
}

class FakeWindow : public WindowAccess {
 public:
  std::optional<ScreenPoint> origin;
  int origin_lookups = 0;
  // Whether any overlay window was still shown when the origin was asked for.
  bool overlay_open_at_lookup = false;
  std::optional<WindowHandle> find_game_window() override { return std::nullopt; }
  std::optional<ScreenPoint> game_origin() override;
  BgrImage capture_window(std::optional<WindowHandle>) override { return {}; }
};

// The calibration procedures under a main window of their own, on a record in
// a scratch folder, a fake game window and `Monitors`.
template <class Monitors>
struct CalibrationRig {
  const ScanConfig& data() const { return record.data(); }

  QWidget root;
  testing::ScratchFolder folder;
  ConfigRecord record{folder / "config.json"};
  FakeWindow window;
  Monitors monitors;
  Calibration calibration{&root, record, window, monitors};
};

// A resource folder in a fresh temporary directory, with pictures made on
// demand; it is the resource folder while the object lives.
class TempResources {
 public:
  TempResources();
  ~TempResources();
  void add_picture(const std::string& name, int width, int height);
  void add_file(const std::string& name, const std::string& bytes);
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// Visible top-level windows with the given object name.
QList<QWidget*> shown_windows(const char* object_name);
QWidget* shown_window(const char* object_name);
// Lets closed windows be deleted and pending work run.
void settle();

void send_mouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint pos);
void press(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton);
void move_held(QWidget* widget, QPoint pos);
void release(QWidget* widget, QPoint pos);
void drag(QWidget* widget, QPoint from, QPoint to);
void send_key(QWidget* widget, int key);

}  // namespace veltrane::testing_support
