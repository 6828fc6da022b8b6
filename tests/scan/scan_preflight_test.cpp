// The check before a scan's first click, case by case: what it logs, and
// whether the scan may start.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "gamewindow/pixels.hpp"
#include "scan/scan_preflight.hpp"
#include "scan/scan_text.hpp"

namespace veltrane {
namespace {

const GridNumbers kGrid{40, 40, 50, 50};
const ClientSize kSize{640, 360};

// A capture with something on it: a dark ground and a lighter block.
BgrImage game_picture(ClientSize size = kSize) {
  BgrImage img(size.height, size.width, CV_8UC3, cv::Scalar(20, 20, 20));
  cv::rectangle(img, cv::Rect(10, 10, 50, 50), cv::Scalar(0, 215, 255), cv::FILLED);
  return img;
}

PreflightInput healthy() {
  return PreflightInput{.window = WindowHandle{42},
                        .capture = game_picture(),
                        .calibrated_size = kSize,
                        .reach = scan_reach(kGrid, 560, 100, ScreenPoint{0, 0}, 50)};
}

std::string red(const std::string& text) { return "red|" + text; }

std::vector<std::string> lines_of(const PreflightOutcome& outcome) {
  std::vector<std::string> out;
  for (const PreflightLine& l : outcome.lines) out.push_back((l.tag == LogTag::red ? "red|" : "blue|") + l.text);
  return out;
}

struct Case {
  const char* name;
  std::function<void(PreflightInput&)> arrange;
  bool passes;
  std::vector<std::string> lines;  // without the closing line of a failure
};

PictureCheck fault(PictureCheck::Fault f, cv::Vec3b colour = {}) {
  PictureCheck c;
  c.fault = f;
  c.colour = colour;
  return c;
}

TEST(Preflight, EachFindingNamesItsCauseAndOnlyFailuresStopTheScan) {
  const std::vector<Case> cases = {
      {"healthy", [](PreflightInput&) {}, true, {}},
      {"no_window",
       [](PreflightInput& in) {
         in.window.reset();
         in.capture = BgrImage();
       },
       false, {red(preflight_text::kNoWindow)}},
      {"minimised",
       [](PreflightInput& in) {
         in.facts.minimised = true;
         in.capture = BgrImage();
       },
       false, {red(preflight_text::kMinimised)}},
      {"no_capture", [](PreflightInput& in) { in.capture = BgrImage(); }, false, {red(preflight_text::kNoCapture)}},
      {"black",
       [](PreflightInput& in) { in.capture = BgrImage(360, 640, CV_8UC3, cv::Scalar(3, 5, 8)); },
       false, {red("[检查] " + scan_text::picture_fault(fault(PictureCheck::black)))}},
      {"flat_with_a_little_noise",
       [](PreflightInput& in) {
         in.capture = BgrImage(360, 640, CV_8UC3, cv::Scalar(200, 180, 160));
         in.capture.at<cv::Vec3b>(8, 8) = cv::Vec3b(203, 178, 160);
       },
       false, {red("[检查] " + scan_text::picture_fault(fault(PictureCheck::flat, cv::Vec3b(200, 180, 160))))}},
      {"resized",
       [](PreflightInput& in) { in.calibrated_size = ClientSize{1280, 720}; },
       false, {red(preflight_text::size_changed({1280, 720}, kSize))}},
      {"size_from_the_backend_when_there_is_no_capture",
       [](PreflightInput& in) {
         in.capture = BgrImage();
         in.facts.client_size = ClientSize{800, 600};
       },
       false, {red(preflight_text::kNoCapture), red(preflight_text::size_changed(kSize, {800, 600}))}},
      {"no_calibrated_size_warns_only",
       [](PreflightInput& in) { in.calibrated_size.reset(); }, true, {red(preflight_text::kNoCalibratedSize)}},
      {"lock_outside",
       [](PreflightInput& in) { in.reach = scan_reach(kGrid, 700, 100, ScreenPoint{0, 0}, 50); },
       false, {red(preflight_text::outside("锁定键", {700, 100}, kSize))}},
      {"cell_outside",
       [](PreflightInput& in) { in.reach = scan_reach({40, 40, 80, 50}, 560, 100, ScreenPoint{0, 0}, 50); },
       false, {red(preflight_text::outside("格子 1-9", {680, 40}, kSize))}},
      {"drag_above_the_window",
       [](PreflightInput& in) { in.reach = scan_reach(kGrid, 560, 100, ScreenPoint{0, 0}, 300); },
       false, {red(preflight_text::outside("翻页拖动", {240, -60}, kSize))}},
      {"capture_way_is_told",
       [](PreflightInput& in) { in.facts.capture_way = "PrintWindow"; }, true,
       {"blue|" + preflight_text::capture_way("PrintWindow")}},
      {"bitmap_scaled",
       [](PreflightInput& in) { in.facts.bitmap_scaled = "游戏按 96 DPI 绘制，显示器为 144 DPI（150%）"; }, false,
       {red(preflight_text::bitmap_scaled("游戏按 96 DPI 绘制，显示器为 144 DPI（150%）"))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreflightInput in = healthy();
    c.arrange(in);
    const PreflightOutcome out = preflight(in);
    EXPECT_EQ(out.passed, c.passes);
    std::vector<std::string> expected = c.lines;
    if (!c.passes) expected.push_back(red(preflight_text::kFailed));
    EXPECT_EQ(lines_of(out), expected);
  }
}

TEST(Preflight, TextsNameTheFix) {
  EXPECT_EQ(preflight_text::outside("锁定键", {700, 100}, kSize),
            "[检查] 锁定键 的位置 (700, 100) 在游戏窗口（640×360）之外：请重新校准锁定键");
  EXPECT_EQ(preflight_text::size_changed({1920, 1080}, {1280, 720}),
            "[检查] 游戏窗口大小与校准时不同：校准时 1920×1080，现在 1280×720：请把游戏窗口调回 1920×1080，"
            "或在现在的大小下重新校准全部四项");
}

// Pictures as the check sees them: only black or one colour fails; a dark
// game scene or a picture with one small detail does not.
TEST(CheckPicture, BlackAndFlatOnly) {
  BgrImage dark(100, 100, CV_8UC3, cv::Scalar(12, 14, 16));
  EXPECT_EQ(check_picture(dark).fault, PictureCheck::black);
  dark.at<cv::Vec3b>(40, 40) = cv::Vec3b(0, 0, 40);  // a sampled pixel above grey 16
  EXPECT_EQ(check_picture(dark).fault, PictureCheck::none);
  BgrImage grey(100, 100, CV_8UC3, cv::Scalar(90, 90, 90));
  EXPECT_EQ(check_picture(grey).fault, PictureCheck::flat);
  EXPECT_EQ(check_picture(grey).colour, cv::Vec3b(90, 90, 90));
  grey.at<cv::Vec3b>(96, 96) = cv::Vec3b(90, 90, 95);
  EXPECT_EQ(check_picture(grey).fault, PictureCheck::none);
  EXPECT_EQ(check_picture(game_picture()).fault, PictureCheck::none);
  EXPECT_EQ(check_picture(BgrImage()).fault, PictureCheck::none) << "emptiness is the caller's to tell";
}

// What the picture store is handed: the findings always, the capture only of
// a refusal, and nothing of a refusal without a capture.
TEST(Preflight, PicturesKeepTheFindingsAndTheRefusedCapture) {
  struct Recording : FailurePictures {
    std::vector<std::pair<long long, std::string>> kept;
    std::vector<std::string> lines;
    std::optional<bool> passed;
    std::optional<std::filesystem::path> keep(const BgrImage& capture, long long row, int, std::string_view reason,
                                              std::span<const ScreenRect>) noexcept override {
      kept.emplace_back(row, std::string(reason) + "|" + std::to_string(capture.cols));
      return std::nullopt;
    }
    void note_preflight(std::span<const std::string> l, bool p) noexcept override {
      lines.assign(l.begin(), l.end());
      passed = p;
    }
  };
  {
    Recording pictures;
    const PreflightInput in = healthy();
    keep_preflight(&pictures, in, preflight(in));
    EXPECT_EQ(pictures.passed, true);
    EXPECT_TRUE(pictures.kept.empty());
  }
  {
    Recording pictures;
    PreflightInput in = healthy();
    in.calibrated_size = ClientSize{800, 600};
    const PreflightOutcome outcome = preflight(in);
    keep_preflight(&pictures, in, outcome);
    EXPECT_EQ(pictures.passed, false);
    ASSERT_EQ(pictures.lines.size(), outcome.lines.size());
    EXPECT_EQ(pictures.lines.back(), preflight_text::kFailed);
    ASSERT_EQ(pictures.kept.size(), 1u);
    EXPECT_EQ(pictures.kept[0], std::make_pair(FailurePictures::kNoRow, std::string(preflight_text::kPictureReason) + "|640"));
  }
  {
    Recording pictures;
    PreflightInput in = healthy();
    in.window.reset();
    in.capture = BgrImage();
    keep_preflight(&pictures, in, preflight(in));
    EXPECT_EQ(pictures.passed, false);
    EXPECT_TRUE(pictures.kept.empty());
  }
  keep_preflight(nullptr, healthy(), preflight(healthy()));  // no store: nothing to do
}

}  // namespace
}  // namespace veltrane
