#include "ocr/line_finder.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace veltrane {
namespace {

// Text-like ink: a row of glyph blocks `h` high, each `h` wide with a small
// gap, starting at x and covering `glyphs` characters.
void glyphs(cv::Mat& img, int x, int y, int h, int glyphs, uchar ink) {
  for (int i = 0; i < glyphs; ++i)
    cv::rectangle(img, cv::Rect(x + i * (h + h / 5), y, h, h), cv::Scalar(ink), cv::FILLED);
}

struct Ground {
  uchar background, ink;
};

class LineFinderPolarity : public ::testing::TestWithParam<Ground> {};

TEST_P(LineFinderPolarity, FindsRowsAndSplitsTheValueColumn) {
  const auto [background, ink] = GetParam();
  cv::Mat img(200, 600, CV_8UC1, cv::Scalar(background));
  glyphs(img, 20, 20, 30, 5, ink);    // name
  glyphs(img, 480, 20, 30, 2, ink);   // value far to the right
  glyphs(img, 20, 100, 30, 8, ink);   // a long name, no value
  const auto lines = find_text_lines(img);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[0][0].ink, cv::Rect(20, 20, 4 * 36 + 30, 30));
  EXPECT_EQ(lines[0][1].ink.x, 480);
  ASSERT_EQ(lines[1].size(), 1u);
  EXPECT_EQ(lines[1][0].ink.y, 100);
  // Padding of 0.35 of the height above and below, 0.2 left and right.
  EXPECT_EQ(lines[0][0].padded, cv::Rect(20 - 6, 20 - 11, 4 * 36 + 30 + 12, 30 + 22));
}

INSTANTIATE_TEST_SUITE_P(Both, LineFinderPolarity,
                         ::testing::Values(Ground{30, 230}, Ground{235, 20}));

TEST(LineFinder, GapsUpToOneLineHeightStayInOneSegment) {
  struct Case {
    int gap;
    std::size_t segments;
  };
  for (const Case c : {Case{12, 1}, Case{30, 1}, Case{31, 2}, Case{90, 2}}) {
    cv::Mat img(80, 700, CV_8UC1, cv::Scalar(0));
    cv::rectangle(img, cv::Rect(10, 20, 30, 30), cv::Scalar(255), cv::FILLED);
    cv::rectangle(img, cv::Rect(40 + c.gap, 20, 200, 30), cv::Scalar(255), cv::FILLED);
    const auto lines = find_text_lines(img);
    ASSERT_EQ(lines.size(), 1u) << "gap " << c.gap;
    EXPECT_EQ(lines[0].size(), c.segments) << "gap " << c.gap;
  }
}

TEST(LineFinder, IgnoresRulesSpecksAndBlankPanels) {
  cv::Mat blank(120, 400, CV_8UC1, cv::Scalar(40));
  EXPECT_TRUE(find_text_lines(blank).empty());
  EXPECT_TRUE(find_text_lines(cv::Mat()).empty());

  cv::Mat img(160, 400, CV_8UC1, cv::Scalar(30));
  cv::line(img, cv::Point(0, 10), cv::Point(399, 10), cv::Scalar(220), 2);  // a divider rule
  img.at<uchar>(140, 200) = 220;                                            // one hot pixel
  img.at<uchar>(141, 200) = 220;
  glyphs(img, 20, 60, 24, 4, 220);
  const auto lines = find_text_lines(img);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][0].ink.y, 60);
}

TEST(LineFinder, PaddingIsClampedAtTheImageEdge) {
  cv::Mat img(40, 200, CV_8UC1, cv::Scalar(0));
  glyphs(img, 0, 2, 30, 3, 255);
  const auto lines = find_text_lines(img);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0][0].padded, cv::Rect(0, 0, 2 * 36 + 30 + 6, 40));
}

}  // namespace
}  // namespace veltrane
