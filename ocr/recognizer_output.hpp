#pragma once
// Greedy CTC decoding of the recogniser's class scores.
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace veltrane {

class CtcDecoder {
 public:
  CtcDecoder() = default;
  // `dictionary`: class 1 is its first entry; class 0 is the blank and the
  // class after the last entry a space.
  explicit CtcDecoder(std::vector<std::string> dictionary) : dictionary_(std::move(dictionary)) {}

  std::size_t classes() const { return dictionary_.size() + 2; }

  // `scores`: [1, classes, 1, steps] (or [classes, steps]), float. Takes the
  // best class per step, drops repeats and blanks, and trims spaces at both
  // ends. Throws std::runtime_error when the class count does not fit.
  std::string decode(const cv::Mat& scores) const;
  // The same on `steps` rows of `classes` scores each ([1, steps, classes]).
  std::string decode_steps(const float* scores, std::size_t steps, std::size_t classes) const;

 private:
  void check_classes(std::size_t classes) const;
  std::vector<std::string> dictionary_;
};

// The text without the icons and bullets that the recogniser reads as signs
// in front of a line (■, ●, ·, 》, ▶ ...): leading punctuation, arrows,
// geometric shapes, dingbats and blanks are dropped, and an O or 0 that a
// round icon turns into before a word of Chinese; a leading "+" or "-" (of a
// value) and every other letter, digit and ideograph stay. Signs alone give
// no text.
std::string strip_leading_marks(std::string_view text);

}  // namespace veltrane
