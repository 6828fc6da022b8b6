// veltrane-probe ocr IMAGE [--panel X,Y,W,H] [--repeat N]: what the OCR
// engine reads, and how long each recognition takes. With --repeat N the
// image is read N times with the engine's segment cache emptied before each
// (cold: every segment goes to the recogniser) and N times more with it kept
// (warm: every segment was read before).
#include <algorithm>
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

using Clock = std::chrono::steady_clock;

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

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One timed recognition, printed with how many segments the cache served.
std::vector<OcrLine> timed(PpOcrEngine& engine, const cv::Mat& image, const char* kind, int n,
                           std::vector<double>& times) {
  const auto before = engine.cache_stats();
  const auto start = Clock::now();
  auto lines = engine.recognize(image);
  times.push_back(ms_since(start));
  const auto after = engine.cache_stats();
  std::printf("%s %d: %.2f ms, %llu of %llu segments from the cache\n", kind, n, times.back(),
              static_cast<unsigned long long>(after.hits - before.hits),
              static_cast<unsigned long long>(after.lookups - before.lookups));
  return lines;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int run_ocr(const std::vector<std::string>& args) {
  std::string image_path;
  bool have_region = false;
  double region[4] = {};
  int repeat = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--panel" && i + 1 < args.size()) {
      if (!parse_region(args[++i], region)) return usage_error();
      have_region = true;
    } else if (args[i] == "--repeat" && i + 1 < args.size()) {
      try {
        repeat = std::stoi(args[++i]);
      } catch (const std::exception&) {
        return usage_error();
      }
      if (repeat < 1) return usage_error();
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

  const auto load_start = Clock::now();
  auto engine = make_ocr_engine(default_ocr_model_dir(), OcrOptions{4});
  std::printf("engine made in %.1f ms (%d threads)\n", ms_since(load_start), engine->threads());

  std::vector<double> cold, warm;
  std::vector<OcrLine> lines;
  for (int i = 1; i <= repeat; ++i) {
    engine->clear_cache();
    lines = timed(*engine, image, "cold", i, cold);
  }
  if (repeat > 1) {
    for (int i = 1; i <= repeat; ++i) timed(*engine, image, "warm", i, warm);
    std::printf("median: cold %.2f ms, warm %.2f ms\n", median(cold), median(warm));
  }
  for (const auto& line : lines) std::cout << line.text << "\n";
  if (lines.empty()) std::cout << "(no text)\n";
  return 0;
}

const Registration registration("ocr", {"ocr IMAGE [--panel X,Y,W,H] [--repeat N]", run_ocr});

}  // namespace
}  // namespace veltrane::probe
