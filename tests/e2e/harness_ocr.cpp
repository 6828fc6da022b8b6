// Reading the main window's log by OCR; kept apart from the Xlib code, whose
// macros clash with the ports' names.
#include <opencv2/imgproc.hpp>

#include "ocr/ocr_engine.hpp"
#include "tests/e2e/harness.hpp"

namespace e2e {

bool log_pane_shows(XSession& x, const MainWindow& main, const std::string& text) {
  const cv::Mat image = x.capture(main.box);
  // Text in the log's red (#B71C1C), with room for anti-aliasing.
  cv::Mat mask;
  cv::inRange(image, cv::Scalar(0x1C - 24, 0x1C - 24, 0xB7 - 24), cv::Scalar(0x1C + 24, 0x1C + 24, 0xB7 + 24), mask);
  // Rows with red ink, grouped into bands.
  std::vector<std::pair<int, int>> bands;
  for (int y = 0; y < mask.rows; ++y) {
    if (cv::countNonZero(mask.row(y)) == 0) continue;
    if (!bands.empty() && y - bands.back().second <= 4) bands.back().second = y;
    else bands.push_back({y, y});
  }
  auto engine = veltrane::make_ocr_engine(veltrane::default_ocr_model_dir());
  for (const auto& [top, bottom] : bands) {
    const cv::Mat band = mask.rowRange(top, bottom + 1);
    const cv::Rect ink = cv::boundingRect(band);
    const int y0 = std::max(0, top - 8), y1 = std::min(image.rows, bottom + 9);
    const int x0 = std::max(0, ink.x - 8), x1 = std::min(image.cols, ink.x + ink.width + 8);
    const cv::Mat crop = image(cv::Range(y0, y1), cv::Range(x0, x1)).clone();
    for (const auto& line : engine->recognize(crop))
      if (line.text.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace e2e
