// Our OCR engine on the practice board's attribute panels, read in scan order
// as a scan reads them (1920 x 1080, the calibration the board prints), with
// the segment cache kept: how often a segment comes back item after item, and
// what a panel costs then, against every panel new (cache emptied before it).
// Two inventories: the board's demo inventory (random attributes and values)
// and the one bench/scan-timeline scans (three panels that repeat).
//
//   bench_ocr_board [--items N] [--threads N]
#include <cstdio>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <opencv2/imgproc.hpp>

#include "bench/ocr/ocr_figures.hpp"
#include "config/calibration_layout.hpp"
#include "gamewindow/pixels.hpp"
#include "ocr/ocr_engine.hpp"
#include "tools/practice-board/board_model.hpp"
#include "tools/practice-board/board_render.hpp"
#include "tools/practice-board/demo_inventory.hpp"

namespace {

using namespace veltrane;
using Clock = std::chrono::steady_clock;

BgrImage to_bgr(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  const cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                     static_cast<std::size_t>(rgb.bytesPerLine()));
  cv::Mat bgr;
  cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
  return bgr;
}

// The three panels bench/scan-timeline repeats.
std::vector<board::Item> timeline_inventory(int count) {
  std::vector<board::Item> items;
  for (int i = 0; i < count; ++i) {
    board::Item item;
    switch (i % 3) {
      case 0: item.lines = {"攻击力提升 +15%", "暴击率提升 +8%", "物理伤害提升 +12%"}; break;
      case 1: item.lines = {"敏捷提升 +20", "寒冷伤害提升 +9%", "意志提升 +18"}; break;
      default: item.lines = {"生命值提升 +300", "灼热伤害提升 +10%", "力量提升 +25"}; break;
    }
    items.push_back(item);
  }
  return items;
}

// The prepared panel of every item, as the scan hands it to the engine.
std::vector<BgrImage> panels_of(const std::vector<board::Item>& items) {
  const auto g = board::geometry_for(1920, 1080);
  board::BoardModel model(g, items);
  const RegionNumbers roi = read_calibration(board::calibration_json(g, 0, 0)).ocr_region.value.value();
  const OcrRegion region{roi.x, roi.y, roi.width, roi.height};
  std::vector<BgrImage> panels;
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    model.set_scroll(std::max(0, i / 9 - 4) * g.pitch);
    const auto cell = model.cell_rect(i);
    model.click(cell.x + cell.w / 2, cell.y + cell.h / 2, 0);
    panels.push_back(prepare_panel(to_bgr(board::render_board(model, {})), region));
  }
  return panels;
}

std::string without_spaces(std::string s) {
  std::erase(s, ' ');
  return s;
}

void measure(PpOcrEngine& engine, const char* name, const std::vector<board::Item>& items) {
  const auto panels = panels_of(items);
  std::vector<double> cold, stream;
  for (const auto& panel : panels) {
    engine.clear_cache();
    const auto start = Clock::now();
    engine.recognize(panel);
    cold.push_back(bench::ms_since(start));
  }
  engine.clear_cache();
  const auto before = engine.cache_stats();
  std::size_t right = 0, lines = 0;
  for (std::size_t i = 0; i < panels.size(); ++i) {
    const auto start = Clock::now();
    const auto read = engine.recognize(panels[i]);
    stream.push_back(bench::ms_since(start));
    for (std::size_t k = 0; k < items[i].lines.size(); ++k, ++lines)
      right += k < read.size() && without_spaces(read[k].text) == without_spaces(items[i].lines[k]);
  }
  const auto after = engine.cache_stats();
  const auto hits = after.hits - before.hits, lookups = after.lookups - before.lookups;
  std::printf("%-10s %5zu panels  cold median %6.1f ms  in scan order: median %6.2f ms, p90 %6.1f ms, "
              "hit rate %5.1f%% (%llu of %llu segments)  lines right %zu/%zu\n",
              name, panels.size(), bench::quantile(cold, 0.5), bench::quantile(stream, 0.5),
              bench::quantile(stream, 0.9), lookups ? 100.0 * static_cast<double>(hits) / static_cast<double>(lookups) : 0.0,
              static_cast<unsigned long long>(hits), static_cast<unsigned long long>(lookups), right, lines);
}

}  // namespace

int main(int argc, char** argv) {
  int items = 40, threads = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--items" && i + 1 < argc) items = std::max(1, std::atoi(argv[++i]));
    else if (a == "--threads" && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: bench_ocr_board [--items N] [--threads N]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  try {
    auto engine = make_ocr_engine(VELTRANE_BENCH_MODEL_DIR, OcrOptions{threads});
    auto demo = board::demo_inventory();
    demo.resize(std::min<std::size_t>(demo.size(), static_cast<std::size_t>(items)));
    measure(*engine, "demo", demo);
    measure(*engine, "timeline", timeline_inventory(items));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_ocr_board: %s\n", e.what());
    return 1;
  }
  return 0;
}
