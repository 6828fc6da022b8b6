#include "ocr/recognizer_output.hpp"

#include <stdexcept>

namespace veltrane {

std::string CtcDecoder::decode(const cv::Mat& scores) const {
  if (scores.type() != CV_32F) throw std::runtime_error("OCR 输出类型不符");
  int classes = 0, steps = 0;
  if (scores.dims == 4 && scores.size[0] == 1 && scores.size[2] == 1) {
    classes = scores.size[1];
    steps = scores.size[3];
  } else if (scores.dims == 2) {
    classes = scores.rows;
    steps = scores.cols;
  } else {
    throw std::runtime_error("OCR 输出形状不符");
  }
  if (static_cast<std::size_t>(classes) != this->classes())
    throw std::runtime_error("OCR 模型的类别数 (" + std::to_string(classes) + ") 与字典 (" +
                             std::to_string(dictionary_.size()) + " 项) 不符");
  const float* data = scores.ptr<float>();
  std::string text;
  int previous = 0;
  for (int t = 0; t < steps; ++t) {
    int best = 0;
    float best_score = data[t];
    for (int c = 1; c < classes; ++c) {
      const float v = data[static_cast<std::size_t>(c) * steps + t];
      if (v > best_score) {
        best_score = v;
        best = c;
      }
    }
    if (best != 0 && best != previous) text += best <= static_cast<int>(dictionary_.size()) ? dictionary_[best - 1] : " ";
    previous = best;
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace veltrane
