#pragma once
// Readings of line segments already recognised, so that a segment whose
// pixels come back exactly (the same attribute at the same place on the next
// item) costs no model run. The model gives the same text for the same input,
// so a hit gives the very text a run would give. Keyed by a 64-bit hash of the
// pixels and their size, and confirmed by comparing the pixels themselves, so
// a hash collision can never hand over another segment's text.
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include <opencv2/core/mat.hpp>

namespace veltrane {

// XXH64 of `size` bytes: a fast hash with good spread, for keys only.
std::uint64_t xxh64(const void* data, std::size_t size, std::uint64_t seed = 0);

// The hash of an 8-bit single-channel image: its rows' pixels and its size.
std::uint64_t pixel_hash(const cv::Mat& grey);

struct SegmentCacheStats {
  std::uint64_t lookups = 0;
  std::uint64_t hits = 0;
  std::size_t entries = 0;
  std::size_t bytes = 0;  // pixels held
};

// Bounded by a number of entries and by the bytes of pixels held; the entry
// used longest ago goes first. Not thread-safe: the engine uses it from one
// thread at a time.
class SegmentCache {
 public:
  SegmentCache(std::size_t max_entries, std::size_t max_bytes) : max_entries_(max_entries), max_bytes_(max_bytes) {}

  // The text read before from exactly these pixels (8-bit, one channel).
  std::optional<std::string> find(const cv::Mat& grey, std::uint64_t hash);
  // Keeps a copy of the pixels with their text. Does nothing when the cache
  // holds nothing at all (a bound of 0) or the pixels alone exceed its bytes.
  void insert(const cv::Mat& grey, std::uint64_t hash, std::string text);
  void clear();

  SegmentCacheStats stats() const;

 private:
  struct Entry {
    std::uint64_t hash;
    cv::Mat pixels;  // continuous copy
    std::string text;
  };
  using Order = std::list<Entry>;  // most recently used first

  Order::iterator locate(const cv::Mat& grey, std::uint64_t hash);
  void evict_until_fits(std::size_t incoming);

  std::size_t max_entries_, max_bytes_;
  Order order_;
  std::unordered_multimap<std::uint64_t, Order::iterator> index_;
  std::size_t bytes_ = 0;
  std::uint64_t lookups_ = 0, hits_ = 0;
};

}  // namespace veltrane
