#pragma once
// What the recogniser is given: the dictionary it was trained with, the panel
// in grey, and each line segment as a strip of height 48 in its input layout.
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "base/types.hpp"

namespace veltrane {

inline constexpr int kRecognizerHeight = 48;

// The dictionary, one entry per line. Throws std::runtime_error naming the
// file when it is missing, unreadable or empty.
std::vector<std::string> read_ocr_dictionary(const std::filesystem::path& file);

// The image in 8-bit grey (from BGR, BGRA or grey). Throws std::runtime_error
// for any other kind of image.
cv::Mat grey_panel(const BgrImage& image);

// The segment scaled to height 48, keeping its proportions; a line wider than
// 1600 columns at that height is squeezed to 1600.
cv::Mat recognizer_strip(const cv::Mat& segment);

// `strip` (grey, height 48, at most `width` wide) as the model's input
// [1, 3, 48, width]: x / 127.5 - 1 in each of the three planes, 0 (mid-grey)
// to the right of the strip. `input` holds 3 * 48 * width floats.
void fill_recognizer_input(const cv::Mat& strip, int width, float* input);

}  // namespace veltrane
