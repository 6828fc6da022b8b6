#include <gtest/gtest.h>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace veltrane {
namespace {

TEST(Utf8, RejectsMalformedSequences) {
  struct Case {
    const char* bytes;
    bool valid;
  };
  const Case cases[] = {
      {"abc", true},
      {"\xE6\x94\xBB\xE5\x87\xBB", true},   // 攻击
      {"\xF0\x9F\x98\x80", true},           // U+1F600
      {"\xC0\xAF", false},                  // overlong '/'
      {"\xED\xA0\x80", false},              // surrogate
      {"\xE6\x94", false},                  // truncated
      {"\xFF\xFE", false},                  // UTF-16 byte-order mark
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(decode_utf8(c.bytes).has_value(), c.valid);
  }
  EXPECT_EQ(first_invalid_utf8("ab\xE6\x94"), 2u);
}

TEST(Utf8, RoundTripsEveryPlane) {
  const std::u32string text = U"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(decode_utf8(encode_utf8(text)), text);
}

TEST(Trim, UsesTheUnicodeWhiteSpaceSet) {
  EXPECT_EQ(trim_utf8("\u3000 \t武器\u00a0\u2028"), "武器");
  EXPECT_EQ(trim_utf8("\x1c\x1f x \u0085"), "x");
  // U+FEFF and U+200B are not white space.
  EXPECT_EQ(trim_utf8("\ufeffx\u200b"), "\ufeffx\u200b");
  EXPECT_EQ(trim_utf8("   "), "");
  EXPECT_EQ(trim_utf8("\u205f中\u202f"), "中");
}

}  // namespace
}  // namespace veltrane
