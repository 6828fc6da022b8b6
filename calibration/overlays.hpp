#pragma once
// The two full-screen overlays by which the user shows a place on the desktop:
// the region overlay (SelectionOverlay, drag out a rectangle) and the point
// overlay (get_click, one click). Both may show a guide picture from the
// resource folder for their first seconds. Results are in screen coordinates.
#include <filesystem>
#include <functional>
#include <optional>

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "calibration/geometry.hpp"
#include "platform/ports.hpp"
#include "util/resources.hpp"

namespace veltrane {

// The guide pictures lie in the resource root (util/resources.hpp).
using resources::resource_path;
using resources::set_resource_root;

using RegionCallback = std::function<void(int x, int y, int width, int height)>;
using PointCallback = std::function<void(int x, int y)>;

inline constexpr double kOverlayOpacity = 0.6;
inline constexpr int kGuideRaiseMs = 50;
inline constexpr int kGuideRemoveMs = 3000;
inline constexpr int kGuideBorder = 2;
inline constexpr int kSelectionOutline = 4;

// The guide picture window: frameless, on top, the picture scaled to fit
// 700 x 500 and centred on `primary`, raised after 50 ms and removed after
// 3000 ms (timers of `root`). Nothing when the name is empty or the file is
// missing or unreadable.
QPointer<QWidget> open_guide_picture(QWidget* root, const ScreenRect& primary, const QString& picture_name);

// The screens as they stand now, over the virtual screen rectangle `mon`
// (white where no screen lies); empty where the platform cannot grab them.
QPixmap still_of_screens(const ScreenRect& mon);

class SelectionCanvas;

// The region overlay. Constructing it opens the overlay at once; the callback
// is called at most once, after both windows have closed, with a rectangle
// whose sides both exceed 10 pixels. A right press or Escape cancels. The
// object deletes itself once closed. A failure of the callback is contained:
// it goes to the log and the program runs on.
class SelectionOverlay : public QObject {
  Q_OBJECT
 public:
  SelectionOverlay(QWidget* root, MonitorGeometry& monitors, const QString& picture_name, RegionCallback callback);
  ~SelectionOverlay() override;

  QWidget* top() const { return top_; }
  QWidget* canvas() const;
  QWidget* img_win() const { return img_win_; }
  const ScreenRect& mon() const { return mon_; }
  const ScreenRect& primary_mon() const { return primary_mon_; }
  bool is_open() const { return top_ != nullptr && top_->isVisible(); }

  void close();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void on_press(QPoint pos);
  void on_drag(QPoint pos);
  void on_release(QPoint pos);
  void safe_destroy_img();

  QPointer<QWidget> root_;
  RegionCallback callback_;
  ScreenRect mon_;
  ScreenRect primary_mon_;
  QPointer<QWidget> top_;
  QPointer<SelectionCanvas> canvas_;
  QPointer<QWidget> img_win_;
  // The left press on the drawing surface, empty before it.
  std::optional<int> start_x_;
  std::optional<int> start_y_;
  bool closed_ = false;
};

// The point overlay's window: a red prompt in the middle; the first left press
// anywhere on it (the prompt included) closes it and picks the press's screen
// position. A right press or Escape cancels it: it closes without a callback.
// It deletes itself once closed.
class PointOverlay : public QWidget {
  Q_OBJECT
 public:
  PointOverlay(QWidget* root, MonitorGeometry& monitors, const QString& prompt, PointCallback callback,
               const QString& picture_name);

  QWidget* img_win() const { return img_win_; }
  QWidget* prompt_label() const { return label_; }
  // Closes the overlay without a pick.
  void cancel();

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The pick: the first left press anywhere on the overlay.
  void onc(QMouseEvent* event);

  PointCallback callback_;
  QPointer<QWidget> img_win_;
  QWidget* label_ = nullptr;
  QPixmap still_;   // the screens as they stood when the overlay opened
  QPixmap dimmed_;  // the same under the white wash
  bool picked_ = false;
};

// Opens the point overlay and returns its window at once.
PointOverlay* get_click(QWidget* root, MonitorGeometry& monitors, const QString& prompt, PointCallback callback,
                        const QString& picture_name = {});

}  // namespace veltrane
