#include "ocr/recognizer_output.hpp"

#include <algorithm>
#include <stdexcept>

#include "util/utf8.hpp"

namespace veltrane {
namespace {

// The signs of a value: plus and minus, also full-width.
bool is_sign(char32_t c) { return c == U'+' || c == U'-' || c == U'\uFF0B' || c == U'\uFF0D' || c == U'\u2212'; }

bool is_mark(char32_t c) {
  if (is_sign(c)) return false;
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
  const auto ideographs_from = [&](std::size_t at) {
    std::size_t n = 0;
    while (at + n < cps->size() && is_ideograph((*cps)[at + n])) ++n;
    return n;
  };
  std::size_t first = 0;
  while (first < cps->size() && is_mark((*cps)[first])) ++first;
  // A round icon also reads as the letter O or the digit 0; attribute names
  // never start with a Latin letter right before a Chinese character, nor with
  // a 0 before a word of Chinese (a level reads "等级0", not "0等级").
  if (first < cps->size()) {
    const char32_t c = (*cps)[first];
    std::size_t next = first + 1;
    while (next < cps->size() && is_mark((*cps)[next])) ++next;
    if (((c == U'O' || c == U'o') && ideographs_from(next) >= 1) ||
        ((c == U'0' || c == U'\uFF10') && ideographs_from(next) >= 2))
      first = next;
  }
  // Signs alone (an icon read as "+") are no text.
  const bool has_text = std::any_of(cps->begin() + static_cast<std::ptrdiff_t>(first), cps->end(),
                                    [](char32_t c) { return !is_mark(c) && !is_sign(c); });
  if (!has_text) return {};
  return encode_utf8(std::u32string_view(*cps).substr(first));
}

namespace {

// Greedy decoding over scores laid out with the given strides (in floats).
std::string greedy_decode(const std::vector<std::string>& dictionary, const float* data, std::size_t steps,
                          std::size_t classes, std::size_t step_stride, std::size_t class_stride) {
  std::string text;
  std::size_t previous = 0;
  for (std::size_t t = 0; t < steps; ++t) {
    const float* at = data + t * step_stride;
    std::size_t best = 0;
    float best_score = at[0];
    for (std::size_t c = 1; c < classes; ++c) {
      const float v = at[c * class_stride];
      if (v > best_score) {
        best_score = v;
        best = c;
      }
    }
    if (best != 0 && best != previous) text += best <= dictionary.size() ? dictionary[best - 1] : " ";
    previous = best;
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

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
  check_classes(static_cast<std::size_t>(classes));
  return greedy_decode(dictionary_, scores.ptr<float>(), static_cast<std::size_t>(steps), this->classes(), 1,
                       static_cast<std::size_t>(steps));
}

std::string CtcDecoder::decode_steps(const float* scores, std::size_t steps, std::size_t classes) const {
  check_classes(classes);
  return greedy_decode(dictionary_, scores, steps, classes, classes, 1);
}

void CtcDecoder::check_classes(std::size_t classes) const {
  if (classes != this->classes())
    throw std::runtime_error("OCR 模型的类别数 (" + std::to_string(classes) + ") 与字典 (" +
                             std::to_string(dictionary_.size()) + " 项) 不符");
}

}  // namespace veltrane
