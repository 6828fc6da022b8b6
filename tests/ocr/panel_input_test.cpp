// The two ways a panel reaches an engine: in grey, as the scan prepares it,
// and in three channels. Both must give the engine the same pixels.
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ocr/ocr_port.hpp"
#include "ocr/recognizer_input.hpp"

namespace veltrane {
namespace {

// An engine that reads only three-channel images and keeps what it was given.
class ColourOnlyEngine final : public OcrEngine {
 public:
  std::vector<OcrLine> recognize(const BgrImage& image) override {
    given = image.clone();
    return {{"读到"}};
  }
  BgrImage given;
};

GreyImage every_level() {
  GreyImage grey(16, 16, CV_8UC1);
  for (int i = 0; i < 256; ++i) grey.at<uchar>(i / 16, i % 16) = static_cast<uchar>(i);
  return grey;
}

TEST(PanelInput, AColourOnlyEngineGetsTheGreyLevelsInEveryChannel) {
  ColourOnlyEngine engine;
  const GreyImage grey = every_level();
  ASSERT_EQ(engine.recognize_grey(grey).size(), 1u);
  ASSERT_EQ(engine.given.type(), CV_8UC3);
  BgrImage expected;
  cv::cvtColor(grey, expected, cv::COLOR_GRAY2BGR);
  EXPECT_EQ(cv::norm(engine.given, expected, cv::NORM_INF), 0);

  engine.recognize_grey(GreyImage());
  EXPECT_TRUE(engine.given.empty());
}

// The grey entry skips the conversion back to grey that the colour entry
// makes: for a panel of equal channels that conversion gives every level back.
TEST(PanelInput, GreyOfAGreyPanelInThreeChannelsIsTheGreyPanel) {
  const GreyImage grey = every_level();
  BgrImage bgr;
  cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
  EXPECT_EQ(cv::norm(grey_panel(bgr), grey, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace veltrane
