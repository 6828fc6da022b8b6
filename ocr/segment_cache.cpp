#include "ocr/segment_cache.hpp"

#include <cstring>

namespace veltrane {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ull;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

std::uint64_t read64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);  // little-endian machines only (x86-64)
  return v;
}

std::uint32_t read32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t round(std::uint64_t acc, std::uint64_t input) { return rotl(acc + input * kPrime2, 31) * kPrime1; }

std::uint64_t merge(std::uint64_t acc, std::uint64_t value) { return (acc ^ round(0, value)) * kPrime1 + kPrime4; }

}  // namespace

std::uint64_t xxh64(const void* data, std::size_t size, std::uint64_t seed) {
  const auto* p = static_cast<const unsigned char*>(data);
  const unsigned char* const end = p + size;
  std::uint64_t h;
  if (size >= 32) {
    std::uint64_t v1 = seed + kPrime1 + kPrime2, v2 = seed + kPrime2, v3 = seed, v4 = seed - kPrime1;
    for (; p + 32 <= end; p += 32) {
      v1 = round(v1, read64(p));
      v2 = round(v2, read64(p + 8));
      v3 = round(v3, read64(p + 16));
      v4 = round(v4, read64(p + 24));
    }
    h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
    h = merge(merge(merge(merge(h, v1), v2), v3), v4);
  } else {
    h = seed + kPrime5;
  }
  h += size;
  for (; p + 8 <= end; p += 8) h = rotl(h ^ round(0, read64(p)), 27) * kPrime1 + kPrime4;
  if (p + 4 <= end) {
    h = rotl(h ^ (read32(p) * kPrime1), 23) * kPrime2 + kPrime3;
    p += 4;
  }
  for (; p < end; ++p) h = rotl(h ^ (*p * kPrime5), 11) * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

std::uint64_t pixel_hash(const cv::Mat& grey) {
  CV_Assert(grey.type() == CV_8UC1);
  const std::uint64_t size[2] = {static_cast<std::uint64_t>(grey.cols), static_cast<std::uint64_t>(grey.rows)};
  std::uint64_t h = xxh64(size, sizeof size);
  // Row by row, so that a cut of a larger image hashes as its copy does.
  for (int y = 0; y < grey.rows; ++y) h = xxh64(grey.ptr(y), static_cast<std::size_t>(grey.cols), h);
  return h;
}

SegmentCache::Order::iterator SegmentCache::locate(const cv::Mat& grey, std::uint64_t hash) {
  const auto [first, last] = index_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    const cv::Mat& kept = it->second->pixels;
    if (kept.size() != grey.size()) continue;
    bool same = true;
    for (int y = 0; y < grey.rows && same; ++y)
      same = std::memcmp(kept.ptr(y), grey.ptr(y), static_cast<std::size_t>(grey.cols)) == 0;
    if (same) return it->second;
  }
  return order_.end();
}

std::optional<std::string> SegmentCache::find(const cv::Mat& grey, std::uint64_t hash) {
  ++lookups_;
  const auto it = locate(grey, hash);
  if (it == order_.end()) return std::nullopt;
  ++hits_;
  order_.splice(order_.begin(), order_, it);
  return it->text;
}

void SegmentCache::insert(const cv::Mat& grey, std::uint64_t hash, std::string text) {
  const std::size_t size = grey.total();
  if (max_entries_ == 0 || size > max_bytes_) return;
  if (const auto it = locate(grey, hash); it != order_.end()) {
    order_.splice(order_.begin(), order_, it);
    return;
  }
  evict_until_fits(size);
  order_.push_front({hash, grey.clone(), std::move(text)});
  index_.emplace(hash, order_.begin());
  bytes_ += size;
}

void SegmentCache::evict_until_fits(std::size_t incoming) {
  while (!order_.empty() && (order_.size() + 1 > max_entries_ || bytes_ + incoming > max_bytes_)) {
    const auto last = std::prev(order_.end());
    const auto [first, end] = index_.equal_range(last->hash);
    for (auto it = first; it != end; ++it) {
      if (it->second == last) {
        index_.erase(it);
        break;
      }
    }
    bytes_ -= last->pixels.total();
    order_.erase(last);
  }
}

void SegmentCache::clear() {
  order_.clear();
  index_.clear();
  bytes_ = 0;
}

SegmentCacheStats SegmentCache::stats() const { return {lookups_, hits_, order_.size(), bytes_}; }

}  // namespace veltrane
