#include "util/text.hpp"

#include "util/utf8.hpp"

namespace veltrane {

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

namespace {
// Length in bytes of a white-space sequence starting at i, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  for (std::size_t len = 1; len <= 3 && i + len <= s.size(); ++len) {
    if (auto cps = decode_utf8(s.substr(i, len)); cps && cps->size() == 1) {
      return is_unicode_space((*cps)[0]) ? len : 0;
    }
  }
  return 0;
}
// Length in bytes of a white-space sequence ending just before e, or 0.
std::size_t space_before(std::string_view s, std::size_t e) {
  for (std::size_t len = 1; len <= 3 && len <= e; ++len) {
    if (auto cps = decode_utf8(s.substr(e - len, len)); cps && cps->size() == 1) {
      return is_unicode_space((*cps)[0]) ? len : 0;
    }
  }
  return 0;
}
}  // namespace

std::string trim_utf8(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e) {
    const std::size_t n = space_at(text, b);
    if (n == 0) break;
    b += n;
  }
  while (e > b) {
    const std::size_t n = space_before(text, e);
    if (n == 0 || e - n < b) break;
    e -= n;
  }
  return std::string(text.substr(b, e - b));
}

}  // namespace veltrane
