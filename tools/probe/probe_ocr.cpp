// veltrane-probe ocr IMAGE [--panel X,Y,W,H]: what the OCR engine reads.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>

#include <opencv2/imgcodecs.hpp>

#include "gamewindow/pixels.hpp"
#include "ocr/ocr_engine.hpp"
#include "tools/probe/command.hpp"

namespace veltrane::probe {
namespace {

bool parse_region(const std::string& text, double (&out)[4]) {
  std::istringstream in(text);
  char comma = 0;
  for (int i = 0; i < 4; ++i) {
    if (!(in >> out[i])) return false;
    if (i < 3 && !(in >> comma && comma == ','))
      return false;
  }
  return (in >> std::ws).eof() && out[2] > 0 && out[3] > 0;
}

int run_ocr(const std::vector<std::string>& args) {
  std::string image_path;
  bool have_region = false;
  double region[4] = {};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--panel" && i + 1 < args.size()) {
      if (!parse_region(args[++i], region)) return usage_error();
      have_region = true;
    } else if (image_path.empty() && args[i].rfind("--", 0) != 0) {
      image_path = args[i];
    } else {
      return usage_error();
    }
  }
  if (image_path.empty()) return usage_error();
  cv::Mat image = cv::imread(image_path, cv::IMREAD_COLOR);
  if (image.empty()) {
    std::cerr << "cannot read image " << image_path << "\n";
    return 1;
  }
  // The panel as the scan hands it over: cut, grey, enlarged 1.5x, three channels.
  if (have_region) image = prepare_panel(image, OcrRegion{region[0], region[1], region[2], region[3]});

  const auto load_start = std::chrono::steady_clock::now();
  auto engine = make_ocr_engine(default_ocr_model_dir());
  const auto start = std::chrono::steady_clock::now();
  const auto lines = engine->recognize(image);
  const auto end = std::chrono::steady_clock::now();
  for (const auto& line : lines) std::cout << line.text << "\n";
  if (lines.empty()) std::cout << "(no text)\n";
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("recognised %zu lines in %.1f ms (model load %.1f ms)\n", lines.size(), ms(end - start),
              ms(start - load_start));
  return 0;
}

const Registration registration("ocr", {"ocr IMAGE [--panel X,Y,W,H]", run_ocr});

}  // namespace
}  // namespace veltrane::probe
