#pragma once
// The OCR port: what the scan asks of an OCR engine. The engine itself lives
// beside it in this folder; the scan and the tests' fakes see only this.
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "base/types.hpp"

namespace veltrane {

// What the OCR engine gives for one line.
struct OcrLine {
  std::string text;  // UTF-8
};

class OcrEngine {
 public:
  virtual ~OcrEngine() = default;
  // The lines recognised in `image`, in reading order; none when nothing is
  // recognised. Throws std::runtime_error on failure.
  virtual std::vector<OcrLine> recognize(const BgrImage& image) = 0;

  // The same for a panel already in grey, as prepare_panel_grey gives it: an
  // engine that reads grey takes it as it is. This default hands the engine
  // the grey levels in all three channels.
  virtual std::vector<OcrLine> recognize_grey(const GreyImage& panel) {
    if (panel.empty()) return recognize(BgrImage());
    BgrImage bgr;
    cv::merge(std::vector<cv::Mat>{panel, panel, panel}, bgr);
    return recognize(bgr);
  }
};

}  // namespace veltrane
