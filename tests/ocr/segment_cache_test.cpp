#include "ocr/segment_cache.hpp"

#include <string>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Reference values of the published XXH64 (xxhsum -H1).
TEST(Xxh64, GivesThePublishedDigests) {
  const std::string thousand(1000, 'x');
  struct Case {
    std::string input;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"", 0xef46db3751d8e999ull},
      {"a", 0xd24ec4f1a98c6e5bull},
      {"abc", 0x44bc2cf5ad770999ull},
      {"abcdefghijklmnopqrstuvwxyz0123456789", 0x64f23ecf1609b766ull},  // stripes of 32 and every tail
      {thousand, 0x4cb9a3b69cb700e1ull},
  };
  for (const auto& c : cases) EXPECT_EQ(xxh64(c.input.data(), c.input.size()), c.digest) << c.input.size();
}

cv::Mat pattern(int rows, int cols, int seed) {
  cv::Mat m(rows, cols, CV_8UC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) m.at<uchar>(y, x) = static_cast<uchar>((x * 7 + y * 13 + seed * 31) & 0xff);
  return m;
}

TEST(PixelHash, DependsOnPixelsAndShapeButNotOnWhereTheyAreCut) {
  const cv::Mat a = pattern(10, 12, 1);
  cv::Mat big(30, 40, CV_8UC1, cv::Scalar(9));
  a.copyTo(big(cv::Rect(5, 7, 12, 10)));
  EXPECT_EQ(pixel_hash(a), pixel_hash(big(cv::Rect(5, 7, 12, 10))));  // a view with gaps between its rows
  EXPECT_NE(pixel_hash(a), pixel_hash(pattern(10, 12, 2)));
  // The same 120 bytes in another shape.
  EXPECT_NE(pixel_hash(a), pixel_hash(a.clone().reshape(1, 12)));
}

TEST(SegmentCache, GivesTheTextOfExactlyTheSamePixels) {
  SegmentCache cache(8, 1 << 20);
  const cv::Mat a = pattern(10, 12, 1);
  EXPECT_FALSE(cache.find(a, pixel_hash(a)));
  cache.insert(a, pixel_hash(a), "攻击力提升");
  EXPECT_EQ(cache.find(a.clone(), pixel_hash(a)), "攻击力提升");
  // One pixel changed, whatever the hash says: a colliding key is no hit.
  cv::Mat b = a.clone();
  b.at<uchar>(9, 11) ^= 1;
  EXPECT_FALSE(cache.find(b, pixel_hash(a)));
  EXPECT_FALSE(cache.find(b, pixel_hash(b)));
  const auto stats = cache.stats();
  EXPECT_EQ(stats.lookups, 4u);
  EXPECT_EQ(stats.hits, 1u);
}

TEST(SegmentCache, TwoSegmentsUnderOneHashKeepTheirOwnTexts) {
  SegmentCache cache(8, 1 << 20);
  const cv::Mat a = pattern(4, 4, 1), b = pattern(4, 4, 2);
  cache.insert(a, 42, "a");
  cache.insert(b, 42, "b");
  EXPECT_EQ(cache.find(a, 42), "a");
  EXPECT_EQ(cache.find(b, 42), "b");
}

TEST(SegmentCache, DropsTheEntryUsedLongestAgoWhenABoundIsReached) {
  const cv::Mat a = pattern(10, 10, 1), b = pattern(10, 10, 2), c = pattern(10, 10, 3);
  struct Case {
    const char* bound;
    std::size_t entries, bytes;
  };
  // Room for two segments of 100 pixels, by count or by bytes.
  for (const Case& bound : {Case{"entries", 2, 1 << 20}, Case{"bytes", 100, 250}}) {
    SCOPED_TRACE(bound.bound);
    SegmentCache cache(bound.entries, bound.bytes);
    cache.insert(a, pixel_hash(a), "a");
    cache.insert(b, pixel_hash(b), "b");
    EXPECT_TRUE(cache.find(a, pixel_hash(a)));  // a is now the more recent
    cache.insert(c, pixel_hash(c), "c");        // b goes
    EXPECT_TRUE(cache.find(a, pixel_hash(a)));
    EXPECT_FALSE(cache.find(b, pixel_hash(b)));
    EXPECT_TRUE(cache.find(c, pixel_hash(c)));
    EXPECT_EQ(cache.stats().entries, 2u);
    EXPECT_EQ(cache.stats().bytes, 200u);
  }
}

TEST(SegmentCache, KeepsNothingWithoutRoom) {
  const cv::Mat a = pattern(10, 10, 1);
  SegmentCache none(0, 1 << 20), small(8, 99);
  for (SegmentCache* cache : {&none, &small}) {
    cache->insert(a, pixel_hash(a), "a");
    EXPECT_FALSE(cache->find(a, pixel_hash(a)));
    EXPECT_EQ(cache->stats().entries, 0u);
  }
}

}  // namespace
}  // namespace veltrane
