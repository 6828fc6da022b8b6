#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "gamewindow/pixels.hpp"

namespace veltrane {
namespace {

// A capture whose pixel at (x, y) holds blue = x and green = y, so a cut
// tells where it came from.
BgrImage coordinate_capture(int cols, int rows) {
  BgrImage image(rows, cols, CV_8UC3);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) image.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(y), 77);
  return image;
}

struct Rect {
  int x0, y0, x1, y1;  // ends excluded
};

std::optional<Rect> origin_of(const BgrImage& cut) {
  if (cut.empty()) return std::nullopt;
  const auto first = cut.at<cv::Vec3b>(0, 0);
  return Rect{first[0], first[1], first[0] + cut.cols, first[1] + cut.rows};
}

TEST(CropCell, CutsAroundTheCentreAndClampsAtEachEdge) {
  const BgrImage capture = coordinate_capture(200, 120);
  const struct {
    const char* what;
    int x, y;
    CellSize size;
    std::optional<Rect> cut;
  } cases[] = {
      {"inside, odd size loses one pixel", 100, 60, {75, 81}, Rect{63, 20, 137, 100}},
      {"inside, even size", 100, 60, {10, 20}, Rect{95, 50, 105, 70}},
      {"near the left edge", 10, 60, {40, 20}, Rect{0, 50, 30, 70}},
      {"near the top edge", 100, 3, {40, 20}, Rect{80, 0, 120, 13}},
      {"near the right edge", 195, 60, {40, 20}, Rect{175, 50, 200, 70}},
      {"near the bottom edge", 100, 115, {40, 20}, Rect{80, 105, 120, 120}},
      {"corner", 0, 0, {40, 20}, Rect{0, 0, 20, 10}},
      {"starts at the right edge", 220, 60, {40, 20}, std::nullopt},
      {"starts at the bottom edge", 100, 130, {40, 20}, std::nullopt},
      {"ends at the left edge", -20, 60, {40, 20}, std::nullopt},
      {"far away", -100000, 2000000000, {40, 20}, std::nullopt},
      {"cell of one pixel", 100, 60, {1, 1}, std::nullopt},
      {"negative size", 100, 60, {-40, 20}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const BgrImage cut = crop_cell(capture, c.x, c.y, c.size);
    const auto got = origin_of(cut);
    ASSERT_EQ(got.has_value(), c.cut.has_value());
    if (!got) continue;
    EXPECT_EQ(got->x0, c.cut->x0);
    EXPECT_EQ(got->y0, c.cut->y0);
    EXPECT_EQ(got->x1, c.cut->x1);
    EXPECT_EQ(got->y1, c.cut->y1);
  }
  EXPECT_TRUE(crop_cell(BgrImage(), 10, 10, {20, 20}).empty());
}

// A BGR colour that OpenCV converts to exactly this HSV triple.
cv::Vec3b bgr_for_hsv(int h, int s, int v) {
  cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(h, s, v));
  cv::Mat guess;
  cv::cvtColor(hsv, guess, cv::COLOR_HSV2BGR);
  const auto g = guess.at<cv::Vec3b>(0, 0);
  for (int db = -4; db <= 4; ++db)
    for (int dg = -4; dg <= 4; ++dg)
      for (int dr = -4; dr <= 4; ++dr) {
        const cv::Vec3b bgr(cv::saturate_cast<uchar>(g[0] + db), cv::saturate_cast<uchar>(g[1] + dg),
                            cv::saturate_cast<uchar>(g[2] + dr));
        cv::Mat px(1, 1, CV_8UC3, cv::Scalar(bgr[0], bgr[1], bgr[2]));
        cv::Mat back;
        cv::cvtColor(px, back, cv::COLOR_BGR2HSV);
        if (back.at<cv::Vec3b>(0, 0) == cv::Vec3b(uchar(h), uchar(s), uchar(v))) return bgr;
      }
  ADD_FAILURE() << "no BGR colour for HSV " << h << "," << s << "," << v;
  return {};
}

TEST(IsGold, ColourBoundsAreInclusive) {
  const struct {
    int h, s, v;
    bool gold;
  } cases[] = {
      {14, 255, 255, false}, {15, 255, 255, true}, {25, 255, 255, true}, {35, 255, 255, true},
      {36, 255, 255, false}, {25, 99, 255, false}, {25, 100, 255, true}, {25, 255, 99, false},
      {25, 255, 100, true},  {15, 150, 150, true}, {35, 150, 150, true}, {36, 150, 150, false},
      {14, 150, 150, false}, {0, 255, 255, false}, {90, 255, 255, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "hsv " << c.h << "," << c.s << "," << c.v);
    BgrImage cell(10, 20, CV_8UC3, cv::Scalar(0, 0, 0));
    const auto colour = bgr_for_hsv(c.h, c.s, c.v);
    cell.rowRange(7, 10).setTo(cv::Scalar(colour[0], colour[1], colour[2]));
    EXPECT_EQ(is_gold(cell), c.gold);
  }
}

TEST(IsGold, StripStartsAtTruncatedSeventyPercentAndShareMustExceedFivePercent) {
  const auto gold = bgr_for_hsv(25, 255, 255);
  const cv::Scalar gold_colour(gold[0], gold[1], gold[2]);
  // rows [paint0, paint1) are gold; pixels is how many more gold pixels
  // go into the strip's last row.
  const struct {
    const char* what;
    int rows, cols;
    int paint0, paint1;
    int extra;
    bool gold;
  } cases[] = {
      // 90 * 0.7 is 62.99999... in double precision: the strip is rows 62-89.
      {"h 90: rows 62-63 are 2 of 28 rows", 90, 10, 62, 64, 0, true},
      {"h 90: row 61 lies above the strip", 90, 10, 0, 62, 0, false},
      {"h 80: strip starts at row 56", 80, 10, 56, 58, 0, true},
      {"h 80: rows above 56 never count", 80, 10, 0, 56, 0, false},
      // h 10: strip rows 7-9, 3 x 20 = 60 pixels; 5 % is 3 pixels.
      {"exactly 5 %", 10, 20, 0, 0, 3, false},
      {"one pixel more than 5 %", 10, 20, 0, 0, 4, true},
      {"h 1: the strip is the one row", 1, 20, 0, 1, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BgrImage cell(c.rows, c.cols, CV_8UC3, cv::Scalar(40, 40, 40));
    if (c.paint1 > c.paint0) cell.rowRange(c.paint0, c.paint1).setTo(gold_colour);
    for (int i = 0; i < c.extra; ++i) cell.at<cv::Vec3b>(c.rows - 1, i) = gold;
    EXPECT_EQ(is_gold(cell), c.gold);
  }
}

TEST(IsGold, AnswersNoForImagesItCannotTest) {
  const auto gold = bgr_for_hsv(25, 255, 255);
  const cv::Scalar gold_colour(gold[0], gold[1], gold[2]);
  EXPECT_FALSE(is_gold(BgrImage()));
  EXPECT_FALSE(is_gold(BgrImage(0, 10, CV_8UC3)));
  EXPECT_FALSE(is_gold(cv::Mat(10, 10, CV_8UC4, cv::Scalar(gold[0], gold[1], gold[2], 255))));
  EXPECT_FALSE(is_gold(cv::Mat(10, 10, CV_8UC1, cv::Scalar(200))));
  EXPECT_FALSE(is_gold(cv::Mat(10, 10, CV_32FC3, cv::Scalar(0.1, 0.6, 0.8))));
  // A gold cell cut out of a larger capture (a view with a row stride) works.
  BgrImage capture(100, 100, CV_8UC3, gold_colour);
  EXPECT_TRUE(is_gold(crop_cell(capture, 50, 50, {20, 20})));
  EXPECT_FALSE(is_gold(crop_cell(capture, 500, 50, {20, 20})));
}

// The smallest count of bright pixels whose share of `area` is not below 20 %.
int first_unlocked_count(int area) {
  int n = 0;
  while (static_cast<double>(n) / area < 0.2) ++n;
  return n;
}

TEST(IsAlreadyLocked, WindowAroundTruncatedPositionClampedAtEdges) {
  const int cols = 100, rows = 80;
  const struct {
    const char* what;
    double x, y;
    Rect window;
  } cases[] = {
      {"inside", 50, 40, {30, 20, 70, 60}},
      {"fractions truncate", 50.9, 40.99, {30, 20, 70, 60}},
      {"5 px from the left edge: columns 0-24", 5, 40, {0, 20, 25, 60}},
      {"5.7 truncates to 5", 5.7, 40, {0, 20, 25, 60}},
      {"-0.9 truncates toward zero", -0.9, 40, {0, 20, 20, 60}},
      {"top right corner", 99.5, 0, {79, 0, 100, 20}},
      {"bottom edge", 50, 79, {30, 59, 70, 80}},
      {"partly beyond the right edge", 115, 40, {95, 20, 100, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect& w = c.window;
    const int area = (w.x1 - w.x0) * (w.y1 - w.y0);
    const int threshold = first_unlocked_count(area);
    for (const int bright : {threshold - 1, threshold}) {
      SCOPED_TRACE(testing::Message() << bright << " bright of " << area);
      // Bright everywhere outside the window, so a window one pixel too
      // large on any side would count many more bright pixels.
      BgrImage capture(rows, cols, CV_8UC3, cv::Scalar(255, 255, 255));
      capture(cv::Rect(w.x0, w.y0, w.x1 - w.x0, w.y1 - w.y0)).setTo(cv::Scalar(30, 30, 30));
      for (int i = 0; i < bright; ++i) {
        const int width = w.x1 - w.x0;
        capture.at<cv::Vec3b>(w.y0 + i / width, w.x0 + i % width) = cv::Vec3b(250, 250, 250);
      }
      EXPECT_EQ(is_already_locked(capture, c.x, c.y), bright < threshold);
    }
  }
}

TEST(IsAlreadyLocked, GreyMustExceedTwoHundredToBeBright) {
  const struct {
    cv::Scalar bgr;
    bool locked;
  } cases[] = {
      {{200, 200, 200}, true},  // grey 200 is not bright: nothing bright
      {{201, 201, 201}, false},
      {{255, 255, 0}, true},  // bright blue and green, grey 179
      {{255, 255, 255}, false},
  };
  for (const auto& c : cases) {
    BgrImage capture(100, 100, CV_8UC3, c.bgr);
    EXPECT_EQ(is_already_locked(capture, 50, 50), c.locked) << c.bgr;
  }
}

TEST(IsAlreadyLocked, AnswersNotLockedWhenItCannotTest) {
  const BgrImage dark(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
  ASSERT_TRUE(is_already_locked(dark, 50, 50));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x, y;
  } outside[] = {{120, 50}, {50, -20}, {-20.5, 50}, {1e300, 50}, {50, -inf}, {nan, 50}, {50, nan}};
  for (const auto& p : outside) EXPECT_FALSE(is_already_locked(dark, p.x, p.y)) << p.x << "," << p.y;
  EXPECT_FALSE(is_already_locked(BgrImage(), 0, 0));
  EXPECT_FALSE(is_already_locked(cv::Mat(100, 100, CV_8UC4, cv::Scalar(0, 0, 0, 0)), 50, 50));
}

TEST(PreparePanel, CutsSumsBeforeTruncatingThenGreyAndEnlarges) {
  // Region pixels take grey levels 0..99 by position; everything outside is
  // 255, which must never appear in the result.
  const int cols = 300, rows = 200;
  const struct {
    const char* what;
    OcrRegion region;
    Rect cut;
    cv::Size size;
  } cases[] = {
      {"200 x 60", {10, 20, 200, 60}, {10, 20, 210, 80}, {300, 90}},
      {"sums formed first: 10.6 + 30.5 -> 41", {10.6, 20.7, 30.5, 40.4}, {10, 20, 41, 61}, {46, 62}},
      {"starts left of and above the capture", {-10, -6, 50, 46}, {0, 0, 40, 40}, {60, 60}},
      {"runs past the right and bottom edges", {260, 160, 100, 100}, {260, 160, 300, 200}, {60, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rect& r = c.cut;
    BgrImage capture(rows, cols, CV_8UC3, cv::Scalar(255, 255, 255));
    std::set<int> region_levels;
    for (int y = r.y0; y < r.y1; ++y)
      for (int x = r.x0; x < r.x1; ++x) {
        const uchar level = uchar((x * 7 + y * 3) % 100);
        capture.at<cv::Vec3b>(y, x) = cv::Vec3b(level, level, level);
        region_levels.insert(level);
      }
    const BgrImage panel = prepare_panel(capture, c.region);
    ASSERT_EQ(panel.type(), CV_8UC3);
    EXPECT_EQ(panel.size(), c.size);
    std::set<int> seen;
    for (int y = 0; y < panel.rows; ++y)
      for (int x = 0; x < panel.cols; ++x) {
        const auto px = panel.at<cv::Vec3b>(y, x);
        ASSERT_TRUE(px[0] == px[1] && px[1] == px[2]);
        seen.insert(px[0]);
      }
    EXPECT_TRUE(std::includes(region_levels.begin(), region_levels.end(), seen.begin(), seen.end()));
    // Nearest neighbour at 1.5: source columns 0,0,1,2,2,3... (first pixel kept).
    EXPECT_EQ(panel.at<cv::Vec3b>(0, 0)[0], capture.at<cv::Vec3b>(r.y0, r.x0)[0]);
    EXPECT_EQ(panel.at<cv::Vec3b>(0, 2)[0], capture.at<cv::Vec3b>(r.y0, r.x0 + 1)[0]);
  }
}

TEST(PreparePanel, GreyLevelsFollowOpenCvWeights) {
  BgrImage capture(4, 4, CV_8UC3, cv::Scalar(255, 0, 0));  // pure blue
  capture.at<cv::Vec3b>(0, 1) = cv::Vec3b(0, 0, 255);        // pure red
  const BgrImage panel = prepare_panel(capture, {0, 0, 2, 2});
  ASSERT_EQ(panel.size(), cv::Size(3, 3));
  EXPECT_EQ(panel.at<cv::Vec3b>(0, 0), cv::Vec3b(29, 29, 29));  // 0.114 * 255
  EXPECT_EQ(panel.at<cv::Vec3b>(0, 2), cv::Vec3b(76, 76, 76));  // 0.299 * 255
}

TEST(PreparePanel, FailsWithDescriptionWhenNothingIsCut) {
  const BgrImage capture(100, 200, CV_8UC3, cv::Scalar(9, 9, 9));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const OcrRegion regions[] = {
      {200, 0, 50, 50},  {0, 100, 50, 50}, {-60, 10, 50, 50}, {10, -60, 50, 50},
      {10, 10, 0, 50},   {10, 10, 50, 0},  {10, 10, -5, 50},  {10, 10, 0.9, 50},  {nan, 10, 50, 50},
  };
  for (const auto& r : regions) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << "," << r.width << "," << r.height);
    try {
      prepare_panel(capture, r);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(std::string(e.what()).empty());
    }
  }
  EXPECT_THROW(prepare_panel(BgrImage(), {0, 0, 10, 10}), std::runtime_error);
  EXPECT_THROW(prepare_panel(cv::Mat(10, 10, CV_8UC1), {0, 0, 10, 10}), std::runtime_error);
}

// Two captures are the same panel only when every pixel of the region is
// equal; a difference outside it, or a capture that cannot be compared, does
// not count as the same.
TEST(SameInRegion, EveryPixelOfTheRegionAndNothingElse) {
  const BgrImage base(40, 60, CV_8UC3, cv::Scalar(10, 20, 30));
  const OcrRegion region{10.5, 5, 20, 10};  // columns 10 to 29, rows 5 to 14
  struct Case {
    const char* name;
    int row, col;  // the one pixel that differs, or -1
    bool same;
  };
  const Case cases[] = {
      {"identical", -1, -1, true},
      {"first pixel of the region", 5, 10, false},
      {"last pixel of the region", 14, 29, false},
      {"just right of it", 5, 30, true},
      {"just below it", 15, 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BgrImage other = base.clone();
    if (c.row >= 0) other.at<cv::Vec3b>(c.row, c.col)[2] ^= 1;
    EXPECT_EQ(same_in_region(base, other, region), c.same);
  }
  EXPECT_FALSE(same_in_region(base, base, {100, 100, 10, 10})) << "region outside the captures";
  EXPECT_FALSE(same_in_region(base, BgrImage(), region));
  EXPECT_FALSE(same_in_region(base, BgrImage(41, 60, CV_8UC3, cv::Scalar(10, 20, 30)), region));
  EXPECT_FALSE(same_in_region(base, base, {std::numeric_limits<double>::quiet_NaN(), 0, 5, 5}));
}

}  // namespace
}  // namespace veltrane
