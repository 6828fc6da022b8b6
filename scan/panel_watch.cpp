#include "scan/panel_watch.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "scan/scan_text.hpp"

namespace veltrane {

namespace {
constexpr int kLockHalf = 20;  // the lock test's window, each side of the position

int whole(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}
}  // namespace

ScreenRect selection_box(const GridNumbers& grid, CellSize cell, ScreenPoint centre) {
  const auto margin = [](double pitch, int size) {
    const int gap = static_cast<int>(std::fabs(pitch)) - size;
    return std::clamp(gap / 2 - 1, 0, size / 8);
  };
  const int mx = margin(grid.rdx, cell.width), my = margin(grid.rdy, cell.height);
  return ScreenRect{centre.x - cell.width / 2 - mx, centre.y - cell.height / 2 - my, cell.width + 2 * mx,
                    cell.height + 2 * my};
}

ScreenRect region_box(const OcrRegion& r) {
  const int x0 = whole(r.x), y0 = whole(r.y);
  return ScreenRect{x0, y0, whole(r.x + r.width) - x0, whole(r.y + r.height) - y0};
}

ScreenRect lock_box(double lock_x, double lock_y) {
  return ScreenRect{whole(lock_x) - kLockHalf, whole(lock_y) - kLockHalf, 2 * kLockHalf, 2 * kLockHalf};
}

ScreenRect grid_box(const GridNumbers& g, CellSize cell) {
  const ScreenPoint first = cell_centre(g, 0, 0);
  const ScreenPoint last = cell_centre(g, kLastRowPosition, kCellsPerRow - 1);
  const int x0 = std::min(first.x, last.x) - cell.width / 2, x1 = std::max(first.x, last.x) + cell.width / 2;
  const int y0 = std::min(first.y, last.y) - cell.height / 2, y1 = std::max(first.y, last.y) + cell.height / 2;
  return ScreenRect{x0, y0, x1 - x0, y1 - y0};
}

bool differs_in(const BgrImage& a, const BgrImage& b, const ScreenRect& box) noexcept {
  try {
    if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type()) return false;
    const long long x0 = box.left, y0 = box.top;
    const BgrImage ca = clamped_cut(a, y0, y0 + box.height, x0, x0 + box.width);
    const BgrImage cb = clamped_cut(b, y0, y0 + box.height, x0, x0 + box.width);
    if (ca.empty() || ca.size() != cb.size()) return false;
    return cv::norm(ca, cb, cv::NORM_INF) != 0;
  } catch (...) {
    return false;
  }
}

bool same_picture(const BgrImage& a, const BgrImage& b) {
  if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type()) return false;
  return cv::norm(a, b, cv::NORM_INF) == 0;
}

void check_is_picture(const BgrImage& capture) {
  const PictureCheck check = check_picture(capture);
  if (check.fault != PictureCheck::none) throw ScanFailure(scan_text::picture_fault(check));
}

BgrImage GameView::capture_panel() {
  BgrImage panel = window.capture_window(handle);
  if (panel.empty()) throw ScanFailure("面板截图失败");
  check_is_picture(panel);
  return panel;
}

bool GameView::shows_selected(const BgrImage& capture, ScreenPoint centre) const {
  const BgrImage& reference =
      !unselected.empty() && unselected.size() == capture.size() ? unselected : row_capture;
  return differs_in(reference, capture, selection_box(cal.grid(), cal.cell_size(), centre));
}

PanelLooks::PanelLooks(GameView& view, BgrImage& canvas, ScreenPoint centre)
    : view_(view),
      canvas_(canvas),
      areas_{selection_box(view.cal.grid(), view.cal.cell_size(), centre), view.panel_box(), view.icon_box()} {
  view_.pace.begin_watch();
}

double PanelLooks::look() {
  if (!view_.window.capture_areas(view_.handle, areas_, canvas_)) throw ScanFailure("面板截图失败");
  const double now = view_.clock.now();
  const bool moved = still_.empty() || view_.panel_differs(still_, canvas_);
  view_.pace.look(now, moved);
  if (moved) {
    canvas_.copyTo(still_);
    still_since_ = now;
  }
  return now;
}

StillWatch watch_until_still(GameView& view, BgrImage& canvas, ScreenPoint centre, double deadline) {
  PanelLooks looks(view, canvas, centre);
  StillWatch w;
  for (;;) {
    const double now = looks.look();
    w.still_since = looks.still_since();
    if (looks.proven_still(now)) {
      w.still = true;
      view.pace.end_watch_proven();
      return w;
    }
    if (reached(deadline, now)) return w;
    view.clock.sleep(std::min(kPollWait, deadline - now));
    if ((w.stopped = !view.running.is_set())) return w;
  }
}

}  // namespace veltrane
