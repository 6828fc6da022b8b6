#include "calibration/overlays.hpp"


#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "style/style.hpp"
#include "util/contain_failure.hpp"

namespace veltrane {

namespace {

QRect to_qrect(const ScreenRect& r) { return QRect(r.left, r.top, r.width, r.height); }

// Frameless, always on top, owned by `root` (closed with it at the latest).
void make_overlay_window(QWidget* window) {
  window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window->setAttribute(Qt::WA_DeleteOnClose);
}

void paint_white(QWidget* widget) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, Qt::white);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// Opens the full-screen window over the virtual screen. With a still picture
// of the screens it is opaque and draws the picture dimmed itself, which
// looks the same with or without a compositor; without one (a platform that
// cannot grab the screen) it falls back to a 60 %-opaque white window, which
// needs a compositor to show what lies beneath.
void show_over_virtual_screen(QWidget* window, const ScreenRect& mon, bool has_still) {
  window->setWindowOpacity(has_still ? 1.0 : kOverlayOpacity);
  window->setGeometry(to_qrect(mon));
  window->show();
  window->raise();
  window->activateWindow();
}

// The guide picture on white with a solid 2-pixel border.
class GuidePictureWindow : public QWidget {
 public:
  GuidePictureWindow(QWidget* root, QPixmap picture) : QWidget(root), picture_(std::move(picture)) {
    setObjectName("guide_picture");
    make_overlay_window(this);
    // Not managed by the window manager, so that it stays where it is raised
    // and does not take the focus from the overlay; on Windows, which has no
    // such hint, a window shown is activated unless it says otherwise, and
    // the overlay would not hear Escape while the picture stands.
    setWindowFlag(Qt::X11BypassWindowManagerHint);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(picture_.size());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.drawPixmap(0, 0, picture_);
    QPen pen(Qt::black, kGuideBorder);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const int half = kGuideBorder / 2;
    painter.drawRect(rect().adjusted(half, half, -half, -half));
  }
  // A press on the picture does nothing; it does not reach the overlay below.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
  void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }

 private:
  QPixmap picture_;  // the scaled guide picture, alive as long as its window
};

// A window manager may raise the overlay above the picture when it activates
// the overlay, possibly after the 50 ms raise; the picture goes back on top.
void keep_picture_on_top(const QPointer<QWidget>& picture) {
  if (picture && picture->isVisible()) picture->raise();
}

void remove_picture(QPointer<QWidget>& picture) {
  if (picture) {
    QWidget* window = picture.data();
    picture.clear();
    window->close();  // WA_DeleteOnClose: deleted once the event loop is back
  }
}

// The still picture under a white wash: what a 60 %-opaque white window over
// the screen shows. Made once, so that a repaint is a copy.
QPixmap dimmed(const QPixmap& still) {
  if (still.isNull()) return {};
  QPixmap out = still;
  QPainter painter(&out);
  QColor wash(Qt::white);
  wash.setAlphaF(kOverlayOpacity);
  painter.fillRect(out.rect(), wash);
  return out;
}

// Paints the part `area` of the dimmed still (white where there is none).
void paint_dimmed(QPainter& painter, const QRect& area, const QPixmap& dimmed_still) {
  if (dimmed_still.isNull()) {
    painter.fillRect(area, Qt::white);
    return;
  }
  painter.drawPixmap(area, dimmed_still, area);
}

// The still picture of the overlay whose callback runs: an overlay opened by
// that callback (the grid's next pick) shows it too. The closed overlay may
// still stand on the screen then, and a new grab would dim it twice.
const QPixmap* still_in_callback = nullptr;

class StillHandOver {
 public:
  explicit StillHandOver(const QPixmap& still) : previous_(still_in_callback) { still_in_callback = &still; }
  ~StillHandOver() { still_in_callback = previous_; }
  StillHandOver(const StillHandOver&) = delete;
  StillHandOver& operator=(const StillHandOver&) = delete;

 private:
  const QPixmap* previous_;
};

// The still picture for an overlay opening over `mon` now.
QPixmap still_for_new_overlay(const ScreenRect& mon) {
  if (still_in_callback != nullptr && !still_in_callback->isNull() &&
      still_in_callback->size() == QSize(mon.width, mon.height)) {
    return *still_in_callback;
  }
  return still_of_screens(mon);
}

}  // namespace

QPixmap still_of_screens(const ScreenRect& mon) {
  if (mon.width <= 0 || mon.height <= 0) return {};
  QPixmap still(mon.width, mon.height);
  still.fill(Qt::white);
  bool grabbed = false;
  {
    QPainter painter(&still);
    for (QScreen* screen : QGuiApplication::screens()) {
      const QPixmap shot = screen->grabWindow(0);
      if (shot.isNull()) continue;
      const QRect area = screen->geometry();
      painter.drawPixmap(QRect(area.x() - mon.left, area.y() - mon.top, area.width(), area.height()), shot);
      grabbed = true;
    }
  }
  return grabbed ? still : QPixmap();
}

// The region overlay's drawing surface: the still of the screens under the
// white wash, and the rectangle being dragged out.
class SelectionCanvas : public QWidget {
 public:
  explicit SelectionCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName("selection_canvas");
    paint_white(this);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  void set_rect(std::optional<QRect> rect) {
    // Only what the outline covered and covers now is painted again.
    const int pad = kSelectionOutline + 2;
    if (rect_) update(rect_->adjusted(-pad, -pad, pad, pad));
    rect_ = rect;
    if (rect_) update(rect_->adjusted(-pad, -pad, pad, pad));
  }
  const std::optional<QRect>& drawn_rect() const { return rect_; }
  const QPixmap& still() const { return still_; }
  void set_still(QPixmap still) {
    still_ = std::move(still);
    dimmed_ = dimmed(still_);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    paint_dimmed(painter, event->rect(), dimmed_);
    if (!rect_) return;
    QPen pen(Qt::blue, kSelectionOutline);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(*rect_);
  }

 private:
  std::optional<QRect> rect_;
  QPixmap still_;   // the screens as they stood when the overlay opened
  QPixmap dimmed_;  // the same under the white wash
};

QPointer<QWidget> open_guide_picture(QWidget* root, const ScreenRect& primary, const QString& picture_name) {
  if (picture_name.isEmpty()) return {};
  const auto file = resource_path(std::filesystem::path(resources::kPictureFolder) / picture_name.toStdU16String());
  QImage image(QString::fromStdU16String(file.u16string()));
  if (image.isNull()) return {};
  const PixelSize fitted = fit_picture({image.width(), image.height()});
  if (fitted.width != image.width() || fitted.height != image.height()) {
    image = image.scaled(fitted.width, fitted.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  auto* window = new GuidePictureWindow(root, QPixmap::fromImage(image));
  const ScreenPoint corner = centre_on(primary, fitted);
  window->setGeometry(corner.x, corner.y, fitted.width, fitted.height);
  window->show();
  window->raise();

  QPointer<QWidget> picture(window);
  QObject* timer_owner = root != nullptr ? static_cast<QObject*>(root) : QCoreApplication::instance();
  QTimer::singleShot(kGuideRaiseMs, timer_owner, [picture] {
    if (picture && picture->isVisible()) picture->raise();
  });
  auto safe_close_img = [picture]() mutable { remove_picture(picture); };
  QTimer::singleShot(kGuideRemoveMs, timer_owner, safe_close_img);
  return picture;
}

// ---- region overlay ----

SelectionOverlay::SelectionOverlay(QWidget* root, MonitorGeometry& monitors, const QString& picture_name,
                                 RegionCallback callback)
    : QObject(root), root_(root), callback_(std::move(callback)) {
  mon_ = monitors.virtual_screen();
  primary_mon_ = effective_primary(mon_, monitors.primary_monitor());

  auto* top = new QWidget(root);
  top->setObjectName("selection_overlay");
  make_overlay_window(top);
  paint_white(top);
  top_ = top;
  auto* layout = new QVBoxLayout(top);
  layout->setContentsMargins(0, 0, 0, 0);
  canvas_ = new SelectionCanvas(top);
  QPixmap still = still_for_new_overlay(mon_);
  const bool has_still = !still.isNull();
  canvas_->set_still(std::move(still));
  layout->addWidget(canvas_);
  show_over_virtual_screen(top, mon_, has_still);
  canvas_->setFocus();

  img_win_ = open_guide_picture(root, primary_mon_, picture_name);

  top->installEventFilter(this);
  canvas_->installEventFilter(this);
}

SelectionOverlay::~SelectionOverlay() {
  delete img_win_.data();
  delete top_.data();
}

QWidget* SelectionOverlay::canvas() const { return canvas_; }

bool SelectionOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (closed_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::WindowActivate:
      if (watched == top_) keep_picture_on_top(img_win_);
      break;
    case QEvent::Close:
      // Closed from outside (the window manager, the main window): a cancel.
      if (watched == top_) {
        top_->removeEventFilter(this);
        top_.clear();
        close();
      }
      break;
    case QEvent::KeyPress:
      if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (watched == canvas_) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
          on_press(mouse->position().toPoint());
        } else if (mouse->button() == Qt::RightButton) {
          close();
        }
        return true;
      }
      break;
    case QEvent::MouseMove:
      if (watched == canvas_) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->buttons() & Qt::LeftButton) on_drag(mouse->position().toPoint());
        return true;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (watched == canvas_) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) on_release(mouse->position().toPoint());
        return true;
      }
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void SelectionOverlay::on_press(QPoint pos) {
  safe_destroy_img();
  start_x_ = pos.x();
  start_y_ = pos.y();
  canvas_->set_rect(QRect(pos, pos));
}

void SelectionOverlay::on_drag(QPoint pos) {
  if (!start_x_ || !start_y_) return;
  canvas_->set_rect(QRect(QPoint(*start_x_, *start_y_), pos).normalized());
}

void SelectionOverlay::on_release(QPoint pos) {
  if (!start_x_ || !start_y_) return;
  const auto result = selection_result({*start_x_, *start_y_}, {pos.x(), pos.y()}, mon_);
  RegionCallback callback = std::move(callback_);
  const QPixmap still = canvas_ ? canvas_->still() : QPixmap();
  close();
  StillHandOver hand_over(still);
  if (result && callback) {
    contain_failure("region selection",
                    [&] { callback(result->left, result->top, result->width, result->height); });
  }
}

void SelectionOverlay::safe_destroy_img() { remove_picture(img_win_); }

void SelectionOverlay::close() {
  if (closed_) return;
  closed_ = true;
  start_x_.reset();
  start_y_.reset();
  safe_destroy_img();
  if (top_) {
    top_->removeEventFilter(this);
    if (canvas_) canvas_->removeEventFilter(this);
    top_->close();  // deleted once the event loop is back
    top_.clear();
    canvas_.clear();
  }
  deleteLater();
}

// ---- point overlay ----

PointOverlay::PointOverlay(QWidget* root, MonitorGeometry& monitors, const QString& prompt, PointCallback callback,
                           const QString& picture_name)
    : QWidget(root), callback_(std::move(callback)) {
  setObjectName("point_overlay");
  make_overlay_window(this);
  paint_white(this);
  const ScreenRect mon = monitors.virtual_screen();
  const ScreenRect primary = effective_primary(mon, monitors.primary_monitor());
  still_ = still_for_new_overlay(mon);
  dimmed_ = dimmed(still_);
  setFocusPolicy(Qt::StrongFocus);
  show_over_virtual_screen(this, mon, !still_.isNull());
  setFocus();
  img_win_ = open_guide_picture(root, primary, picture_name);

  auto* label = new QLabel(prompt, this);
  label->setObjectName("point_prompt");
  label->setFont(style::yahei(22, true));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  palette.setColor(QPalette::Window, Qt::white);
  label->setPalette(palette);
  label->setAutoFillBackground(true);
  label->setAlignment(Qt::AlignCenter);
  // Presses on the prompt go to the overlay, which picks the point under them.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label, 0, Qt::AlignCenter);
  label_ = label;
  label->show();
}

void PointOverlay::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    event->accept();
    cancel();
    return;
  }
  onc(event);
}

void PointOverlay::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  paint_dimmed(painter, event->rect(), dimmed_);
}

void PointOverlay::cancel() {
  if (picked_) return;
  picked_ = true;
  callback_ = nullptr;
  remove_picture(img_win_);
  close();  // WA_DeleteOnClose: deleted once the event loop is back
}

void PointOverlay::onc(QMouseEvent* event) {
  event->accept();
  if (picked_ || event->button() != Qt::LeftButton) return;
  picked_ = true;
  const QPoint global = event->globalPosition().toPoint();
  remove_picture(img_win_);
  PointCallback callback = std::move(callback_);
  close();  // WA_DeleteOnClose: deleted once the event loop is back
  StillHandOver hand_over(still_);
  if (callback) contain_failure("point pick", [&] { callback(global.x(), global.y()); });
}

bool PointOverlay::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) keep_picture_on_top(img_win_);
  // A window system that focuses on its own time may hand the activation to
  // the program's main window after this overlay took it (when the previous
  // pick's overlay closes), and Escape would go there. The overlay takes it
  // back from the program's own windows, never from another program.
  if (event->type() == QEvent::WindowDeactivate && !picked_) {
    QTimer::singleShot(0, this, [this] {
      const QWidget* active = QApplication::activeWindow();
      if (!picked_ && isVisible() && active != nullptr && active != this) {
        raise();
        activateWindow();
      }
    });
  }
  // However the overlay closes, its picture goes with it.
  if (event->type() == QEvent::Close) remove_picture(img_win_);
  return QWidget::event(event);
}

// Escape cancels; other keys do nothing.
void PointOverlay::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (event->key() == Qt::Key_Escape) cancel();
}

PointOverlay* get_click(QWidget* root, MonitorGeometry& monitors, const QString& prompt, PointCallback callback,
                        const QString& picture_name) {
  return new PointOverlay(root, monitors, prompt, std::move(callback), picture_name);
}

}  // namespace veltrane
