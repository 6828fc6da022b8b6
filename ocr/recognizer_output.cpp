#include "ocr/recognizer_output.hpp"

#include <stdexcept>

#include "util/utf8.hpp"

namespace veltrane {
namespace {

bool is_mark(char32_t c) {
  if (c == U'+' || c == U'-' || c == U'\uFF0B' || c == U'\uFF0D' || c == U'\u2212') return false;
  if (c <= 0x7F) return c <= 0x20 || c == 0x7F || (c < U'0') || (c > U'9' && c < U'A') || (c > U'Z' && c < U'a') || c > U'z';
  return (c >= 0xA0 && c <= 0xBF) || c == 0xD7 || c == 0xF7 ||  // Latin-1 signs: · « » × ÷
         (c >= 0x2000 && c <= 0x2BFF) ||                        // punctuation, arrows, shapes, dingbats
         (c >= 0x3000 && c <= 0x303F) ||                        // CJK signs: 、。《》「」
         (c >= 0xFE30 && c <= 0xFE4F) ||                        // CJK compatibility forms
         (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
         (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);  // full-width signs
}

bool is_ideograph(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF); }

}  // namespace

std::string strip_leading_marks(std::string_view text) {
  const auto cps = decode_utf8(text);
  if (!cps) return std::string(text);
  std::size_t first = 0;
  while (first < cps->size() && is_mark((*cps)[first])) ++first;
  // A round icon also reads as the letter O; attribute names never start with
  // a Latin letter right before a Chinese character, so it goes too.
  if (first < cps->size() && ((*cps)[first] == U'O' || (*cps)[first] == U'o')) {
    std::size_t next = first + 1;
    while (next < cps->size() && is_mark((*cps)[next])) ++next;
    if (next < cps->size() && is_ideograph((*cps)[next])) first = next;
  }
  return encode_utf8(std::u32string_view(*cps).substr(first));
}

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
