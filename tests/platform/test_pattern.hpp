#pragma once
// The pattern that the test windows paint: every pixel of a window up to
// 4096 × 4096 has a colour of its own, so a shifted, clipped or stale capture
// shows up at once.
#include <cstdint>

namespace veltrane::test {

// 0xRRGGBB of window pixel (x, y).
constexpr std::uint32_t pattern_rgb(int x, int y) {
  const std::uint32_t r = std::uint32_t(x) & 0xff;
  const std::uint32_t g = std::uint32_t(y) & 0xff;
  const std::uint32_t b = ((std::uint32_t(x) >> 8 & 0xf) << 4) | (std::uint32_t(y) >> 8 & 0xf);
  return r << 16 | g << 8 | b;
}

}  // namespace veltrane::test
