#include "tools/practice-board/board_render.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace board {
namespace {

const QColor kBackground(0x14, 0x17, 0x1c);
const QColor kGridBackground(0x1b, 0x1f, 0x26);
const QColor kCellFill(0x2a, 0x2f, 0x38);
const QColor kCellBorder(0x3a, 0x40, 0x4b);
const QColor kEmptyFill(0x20, 0x24, 0x2b);
const QColor kIconFill(0x8f, 0xa3, 0xb8);
const QColor kPanelFill(0x1e, 0x22, 0x29);
const QColor kPanelBorder(0x39, 0x41, 0x50);
const QColor kText(0xe6, 0xe6, 0xe6);
const QColor kHeaderText(0xc8, 0xce, 0xd8);

QRect to_qrect(const Rect& r) { return QRect(r.x, r.y, r.w, r.h); }

void draw_cell(QPainter& p, const QRect& r, const Item* item, bool selected) {
  if (!item) {
    p.fillRect(r, kEmptyFill);
    p.setPen(QPen(kCellBorder, 1));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    return;
  }
  p.fillRect(r, kCellFill);
  // The item's picture in the upper part: a crystal, neutral in colour so
  // that only the strip below tells the rarity.
  const int cx = r.center().x();
  const int top = r.top() + r.height() / 8;
  const int bottom = r.top() + r.height() * 3 / 5;
  const int half = r.width() / 4;
  QPainterPath crystal;
  crystal.moveTo(cx, top);
  crystal.lineTo(cx + half, (top + bottom) / 2);
  crystal.lineTo(cx, bottom);
  crystal.lineTo(cx - half, (top + bottom) / 2);
  crystal.closeSubpath();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.fillPath(crystal, kIconFill);
  p.setRenderHint(QPainter::Antialiasing, false);
  // The rarity strip along the bottom, 18 % of the cell.
  const int strip = std::max(2, static_cast<int>(std::lround(r.height() * 0.18)));
  p.fillRect(QRect(r.left(), r.bottom() + 1 - strip, r.width(), strip), rarity_colour(item->rarity));
  p.setPen(QPen(selected ? QColor(0xf5, 0xf5, 0xf5) : kCellBorder, selected ? 2 : 1));
  p.drawRect(selected ? r.adjusted(1, 1, -1, -1) : r.adjusted(0, 0, -1, -1));
}

void draw_lock_icon(QPainter& p, const QRect& r, bool locked) {
  // Unlocked: a bright plate with a dark open padlock. Locked: a dark plate
  // with a dim closed padlock, so no pixel of it is brighter than grey 200.
  const QColor plate = locked ? QColor(0x3b, 0x40, 0x48) : QColor(0xf2, 0xf2, 0xf2);
  const QColor glyph = locked ? QColor(0x8a, 0x90, 0x99) : QColor(0x2b, 0x2f, 0x36);
  p.fillRect(r, plate);
  const double w = r.width();
  const QRectF body(r.left() + w * 0.25, r.top() + w * 0.48, w * 0.5, w * 0.34);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.fillRect(body, glyph);
  QPen pen(glyph, std::max(2.0, w * 0.08));
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF shackle(r.left() + w * 0.32, r.top() + w * 0.18, w * 0.36, w * 0.5);
  if (locked) {
    p.drawArc(shackle, 0, 180 * 16);
  } else {
    p.drawArc(shackle.translated(w * 0.14, -w * 0.04), 0, 180 * 16);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
}

// Box blur of a region, repeated horizontally and vertically.
void blur_region(QImage& image, const QRect& region, int radius) {
  if (radius <= 0) return;
  const QRect r = region.intersected(image.rect());
  std::vector<QRgb> line;
  for (int pass = 0; pass < 2; ++pass) {
    const bool horizontal = pass == 0;
    const int outer = horizontal ? r.height() : r.width();
    const int inner = horizontal ? r.width() : r.height();
    line.resize(inner);
    for (int o = 0; o < outer; ++o) {
      auto at = [&](int i) -> QRgb& {
        const int x = horizontal ? r.left() + i : r.left() + o;
        const int y = horizontal ? r.top() + o : r.top() + i;
        return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
      };
      for (int i = 0; i < inner; ++i) line[i] = at(i);
      for (int i = 0; i < inner; ++i) {
        int sr = 0, sg = 0, sb = 0, n = 0;
        for (int k = std::max(0, i - radius); k <= std::min(inner - 1, i + radius); ++k, ++n) {
          sr += qRed(line[k]);
          sg += qGreen(line[k]);
          sb += qBlue(line[k]);
        }
        at(i) = qRgb(sr / n, sg / n, sb / n);
      }
    }
  }
}

void add_noise(QImage& image, const QRect& region, double sigma, unsigned seed) {
  if (sigma <= 0) return;
  const QRect r = region.intersected(image.rect());
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, sigma);
  for (int y = r.top(); y <= r.bottom(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) {
      const int d = static_cast<int>(std::lround(noise(rng)));
      const QRgb c = row[x];
      row[x] = qRgb(std::clamp(qRed(c) + d, 0, 255), std::clamp(qGreen(c) + d, 0, 255),
                    std::clamp(qBlue(c) + d, 0, 255));
    }
  }
}

}  // namespace

QColor rarity_colour(Rarity rarity) {
  switch (rarity) {
    case Rarity::gold: return QColor::fromHsv(44, 200, 230);
    case Rarity::orange: return QColor::fromHsv(18, 220, 235);
    case Rarity::purple: return QColor::fromHsv(280, 150, 200);
    case Rarity::blue: return QColor::fromHsv(210, 170, 220);
    case Rarity::green: return QColor::fromHsv(120, 160, 190);
    case Rarity::grey: return QColor::fromHsv(0, 0, 150);
  }
  return QColor::fromHsv(0, 0, 150);
}

static QImage render_plain(const BoardModel& model, const RenderOptions& options) {
  const Geometry& g = model.geometry();
  QImage image(g.width, g.height, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);

  // The grid: every cell that meets the viewport, clipped to it.
  p.fillRect(to_qrect(g.grid), kGridBackground);
  p.save();
  p.setClipRect(to_qrect(g.grid));
  const int first_row = model.scroll() / g.pitch;
  const int last_row = std::min(model.total_rows() - 1, (model.scroll() + g.grid.h) / g.pitch);
  const auto& items = model.items();
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = 0; col < 9; ++col) {
      const int index = row * 9 + col;
      const Item* item = index < static_cast<int>(items.size()) ? &items[index] : nullptr;
      // The cell whose panel is shown is marked: a slow game answers a click
      // with both at once.
      draw_cell(p, to_qrect(model.cell_rect(index)), item, model.shown() == index);
    }
  }
  p.restore();

  // The attribute panel.
  p.fillRect(to_qrect(g.panel), kPanelFill);
  p.setPen(QPen(kPanelBorder, 2));
  p.drawRect(to_qrect(g.panel).adjusted(1, 1, -1, -1));
  const auto shown = model.shown();
  if (shown) {
    const Item& item = items[*shown];
    QFont header(options.font_family);
    header.setPixelSize(std::max(8, g.font_px * 9 / 10));
    header.setBold(true);
    p.setFont(header);
    p.setPen(kHeaderText);
    const QRect name_box(g.panel.x + g.font_px, g.panel.y, g.lock_icon.x - g.panel.x - 2 * g.font_px,
                         2 * (g.lock_y() - g.panel.y));
    p.drawText(name_box, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.name));
    p.setPen(QPen(kPanelBorder, 2));
    const int rule_y = (g.lock_icon.y + g.lock_icon.h + g.ocr_region.y) / 2;
    p.drawLine(g.panel.x + g.font_px / 2, rule_y, g.panel.x + g.panel.w - g.font_px / 2, rule_y);
    draw_lock_icon(p, to_qrect(g.lock_icon), item.locked);

    QFont text(options.font_family);
    text.setPixelSize(g.font_px);
    p.setFont(text);
    p.setPen(kText);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const int pad = g.line_pitch / 6;
    for (std::size_t i = 0; i < item.lines.size(); ++i) {
      const QRect line_box(g.ocr_region.x + pad, g.ocr_region.y + pad + static_cast<int>(i) * g.line_pitch,
                           g.ocr_region.w - 2 * pad, g.line_pitch);
      if (line_box.bottom() > g.ocr_region.y + g.ocr_region.h) break;  // more lines than the panel holds
      p.drawText(line_box, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(item.lines[i]));
    }
    p.end();
    const QRect text_area = to_qrect(g.ocr_region);
    blur_region(image, text_area, static_cast<int>(std::lround(options.blur_radius)));
    add_noise(image, text_area, options.noise_sigma, 7919u * static_cast<unsigned>(*shown + 1));
  }
  return image;
}

// Towards the pixel's grey by two thirds, then compressed into 60..238: the
// gold strip keeps its hue but loses the saturation the gold rule needs.
static void wash_out(QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = row[x];
      const double luma = 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
      auto washed = [luma](int v) { return static_cast<int>(std::lround(60 + 0.7 * (v / 3.0 + luma * 2 / 3.0))); };
      row[x] = qRgb(washed(qRed(c)), washed(qGreen(c)), washed(qBlue(c)));
    }
  }
}

QImage render_board(const BoardModel& model, const RenderOptions& options) {
  QImage image = render_plain(model, options);
  if (options.blank) {
    image.fill(Qt::black);
  } else if (options.washed_out) {
    wash_out(image);
  }
  return image;
}

}  // namespace board
