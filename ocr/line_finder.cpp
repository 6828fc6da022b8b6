#include "ocr/line_finder.hpp"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace veltrane {
namespace {

// A row with at least this many ink pixels belongs to a text line.
constexpr int kMinInkPerRow = 2;
// Lines lower than this (in pixels) are rules, borders or noise, not text.
constexpr int kMinLineHeight = 6;
// A horizontal gap wider than this many line heights starts a new segment.
// Characters of one attribute stand much closer; a value column may come
// within about one height of a long attribute name, and must still be read
// as a line of its own (a value merged into a short name spoils its match).
constexpr double kSplitGap = 1.0;
// Each segment is padded by these shares of its height above and below, and
// left and right. The recogniser sees the segment at height 48, so more room
// above and below makes its input narrower and cheaper: on the rendered
// panels these shares need about 13 % fewer input columns than 0.25 all round,
// at the same character accuracy and with every lock decision unchanged.
constexpr double kPaddingY = 0.35;
constexpr double kPaddingX = 0.2;

cv::Mat ink_mask(const cv::Mat& grey) {
  cv::Mat mask;
  cv::threshold(grey, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  // Text covers less of a panel than its background: the minority side is ink.
  if (static_cast<std::size_t>(cv::countNonZero(mask)) * 2 > mask.total()) cv::bitwise_not(mask, mask);
  return mask;
}

struct Run {
  int begin, end;  // end excluded
};

// Ink pixels of each row (dim 1) or column (dim 0) of a 0/255 mask, in one
// pass over it.
std::vector<int> ink_counts(const cv::Mat& mask, int dim) {
  cv::Mat sums;
  cv::reduce(mask, sums, dim, cv::REDUCE_SUM, CV_32S);
  std::vector<int> counts(sums.total());
  for (std::size_t i = 0; i < counts.size(); ++i) counts[i] = sums.at<int>(static_cast<int>(i)) / 255;
  return counts;
}

std::vector<Run> runs_of(const std::vector<int>& counts, int min_count) {
  std::vector<Run> runs;
  int start = -1;
  for (int i = 0; i <= static_cast<int>(counts.size()); ++i) {
    const bool on = i < static_cast<int>(counts.size()) && counts[i] >= min_count;
    if (on && start < 0) start = i;
    if (!on && start >= 0) {
      runs.push_back({start, i});
      start = -1;
    }
  }
  return runs;
}

}  // namespace

std::vector<std::vector<TextSegment>> find_text_lines(const cv::Mat& grey) {
  std::vector<std::vector<TextSegment>> lines;
  if (grey.empty() || grey.type() != CV_8UC1) return lines;
  const cv::Mat mask = ink_mask(grey);
  const cv::Rect image(0, 0, mask.cols, mask.rows);

  for (const Run& band : runs_of(ink_counts(mask, 1), kMinInkPerRow)) {
    const int height = band.end - band.begin;
    if (height < kMinLineHeight) continue;
    const cv::Mat rows = mask.rowRange(band.begin, band.end);
    const std::vector<int> col_counts = ink_counts(rows, 0);

    // Ink columns, merged across gaps up to kSplitGap line heights.
    std::vector<Run> groups;
    const int max_gap = static_cast<int>(std::floor(kSplitGap * height));
    for (const Run& run : runs_of(col_counts, 1)) {
      if (!groups.empty() && run.begin - groups.back().end <= max_gap)
        groups.back().end = run.end;
      else
        groups.push_back(run);
    }

    std::vector<TextSegment> segments;
    for (const Run& group : groups) {
      // Tighten vertically: a value column may be shorter than its line.
      const std::vector<int> part_rows = ink_counts(rows.colRange(group.begin, group.end), 1);
      int top = -1, bottom = -1;
      for (int y = 0; y < static_cast<int>(part_rows.size()); ++y) {
        if (part_rows[y] > 0) {
          if (top < 0) top = y;
          bottom = y + 1;
        }
      }
      if (top < 0) continue;
      const cv::Rect ink(group.begin, band.begin + top, group.end - group.begin, bottom - top);
      if (ink.width < 3 && ink.height < 3) continue;  // a speck
      const int pad_y = static_cast<int>(std::lround(kPaddingY * ink.height));
      const int pad_x = static_cast<int>(std::lround(kPaddingX * ink.height));
      const cv::Rect padded =
          cv::Rect(ink.x - pad_x, ink.y - pad_y, ink.width + 2 * pad_x, ink.height + 2 * pad_y) & image;
      segments.push_back({ink, padded});
    }
    if (!segments.empty()) lines.push_back(std::move(segments));
  }
  return lines;
}

}  // namespace veltrane
