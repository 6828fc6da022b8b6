#pragma once
// The OCR port: what the scan asks of an OCR engine. The engine itself lives
// beside it in this folder; the scan and the tests' fakes see only this.
#include <string>
#include <vector>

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
};

}  // namespace veltrane
