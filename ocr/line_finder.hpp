#pragma once
// Finds the text lines of a panel by horizontal projection, and splits each
// line into segments where a wide horizontal gap separates them (a value
// column on the right, an icon set apart on the left).
#include <vector>

#include <opencv2/core/mat.hpp>

namespace veltrane {

struct TextSegment {
  cv::Rect ink;     // the ink's bounding box
  cv::Rect padded;  // the box handed to the recogniser, padded and clamped
};

// Rows of segments, top to bottom, each left to right. `grey` is 8-bit,
// one channel. Light text on a dark panel and dark text on a light one are
// both found: the ink is the minority side of an Otsu threshold.
std::vector<std::vector<TextSegment>> find_text_lines(const cv::Mat& grey);

}  // namespace veltrane
