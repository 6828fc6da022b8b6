// veltrane-probe pixels IMAGE [--cell X,Y,W,H] [--lock X,Y] [--panel X,Y,W,H --out FILE]
// Runs the scan's pixel tests on a screenshot, to check a calibration:
// --cell  the gold test on the cell of size W x H centred on (X, Y): "gold" or "not gold"
// --lock  the lock test at the lock position (X, Y): "locked" or "not locked"
// --panel the OCR region as the scan prepares it, written to FILE
// Positions are pixels of the image. Each option may be given more than once;
// the answers come one a line in the order of the options.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "gamewindow/pixels.hpp"
#include "tools/probe/command.hpp"
#include "util/files.hpp"

namespace veltrane::probe {
namespace {

// "a,b,c": exactly `count` finite numbers separated by commas.
bool parse_numbers(const std::string& text, std::size_t count, std::vector<double>& out) {
  out.clear();
  const char* p = text.c_str();
  while (true) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(p, &end);
    if (end == p || errno == ERANGE || !std::isfinite(value)) return false;
    out.push_back(value);
    p = end;
    if (*p == '\0') break;
    if (*p != ',') return false;
    ++p;
  }
  return out.size() == count;
}

bool all_whole(const std::vector<double>& values) {
  for (double v : values)
    if (v != std::trunc(v) || std::fabs(v) > 1e9) return false;
  return true;
}

BgrImage read_image(const std::string& path) {
  const std::string bytes = read_file_bytes(path);
  const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1, const_cast<char*>(bytes.data()));
  BgrImage image = bytes.empty() ? BgrImage() : cv::imdecode(raw, cv::IMREAD_COLOR);
  if (image.empty()) throw std::runtime_error("cannot decode image " + path);
  return image;
}

void write_image(const std::string& path, const BgrImage& image) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    throw std::runtime_error("the output file needs an image extension such as .png: " + path);
  }
  std::vector<uchar> encoded;
  bool ok = false;
  try {
    ok = cv::imencode(path.substr(dot), image, encoded);
  } catch (const cv::Exception&) {
    ok = false;
  }
  if (!ok) throw std::runtime_error("cannot encode an image as " + path.substr(dot));
  write_file_atomically(path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
}

struct Step {
  enum Kind { kCell, kLock, kPanel } kind;
  std::vector<double> numbers;
};

int run_pixels(const std::vector<std::string>& args) {
  std::string image_path;
  std::string out_path;
  std::vector<Step> steps;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    Step step{};
    if (arg == "--cell" && has_value) {
      step.kind = Step::kCell;
      if (!parse_numbers(args[++i], 4, step.numbers) || !all_whole(step.numbers)) return usage_error();
    } else if (arg == "--lock" && has_value) {
      step.kind = Step::kLock;
      if (!parse_numbers(args[++i], 2, step.numbers)) return usage_error();
    } else if (arg == "--panel" && has_value) {
      step.kind = Step::kPanel;
      if (!parse_numbers(args[++i], 4, step.numbers)) return usage_error();
    } else if (arg == "--out" && has_value && out_path.empty()) {
      out_path = args[++i];
      continue;
    } else if (image_path.empty() && arg.rfind("--", 0) != 0) {
      image_path = arg;
      continue;
    } else {
      return usage_error();
    }
    steps.push_back(std::move(step));
  }
  int panels = 0;
  for (const auto& s : steps) panels += s.kind == Step::kPanel;
  if (image_path.empty() || steps.empty() || panels > 1 || (panels == 1) != !out_path.empty()) return usage_error();

  const BgrImage image = read_image(image_path);
  for (const auto& s : steps) {
    const auto& n = s.numbers;
    switch (s.kind) {
      case Step::kCell: {
        const BgrImage cell = crop_cell(image, static_cast<int>(n[0]), static_cast<int>(n[1]),
                                        {static_cast<int>(n[2]), static_cast<int>(n[3])});
        std::cout << (is_gold(cell) ? "gold" : "not gold") << "\n";
        break;
      }
      case Step::kLock:
        std::cout << (is_already_locked(image, n[0], n[1]) ? "locked" : "not locked") << "\n";
        break;
      case Step::kPanel: {
        const BgrImage panel = prepare_panel(image, {n[0], n[1], n[2], n[3]});
        write_image(out_path, panel);
        std::cout << "panel " << panel.cols << "x" << panel.rows << " written to " << out_path << "\n";
        break;
      }
    }
  }
  return 0;
}

const Registration registration("pixels", {"pixels IMAGE [--cell X,Y,W,H] [--lock X,Y] [--panel X,Y,W,H --out FILE]",
                                           run_pixels});

}  // namespace
}  // namespace veltrane::probe
