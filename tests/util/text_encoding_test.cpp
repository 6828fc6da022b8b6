#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <optional>
#include <string>

#include "util/text_encoding.hpp"

namespace veltrane {
namespace {

struct DecodeCase {
  const char* what;
  std::string bytes;
  std::optional<std::string> utf8;  // nothing: refused
};

TEST(Utf16, DecodesBothByteOrdersAndRefusesBrokenUnits) {
  const DecodeCase little[] = {
      {"empty", "", ""},
      {"ASCII and CJK", std::string("A\0\x66\x6B\x68\x56", 6), "A武器"},
      {"a surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), "😀"},
      {"an odd byte count", std::string("A\0B", 3), std::nullopt},
      {"a high surrogate at the end", std::string("A\0\x3D\xD8", 4), std::nullopt},
      {"a high surrogate before a non-surrogate", std::string("\x3D\xD8" "A\0", 4), std::nullopt},
      {"a low surrogate alone", std::string("\x00\xDE" "A\0", 4), std::nullopt},
  };
  for (const auto& c : little) {
    EXPECT_EQ(utf16_to_utf8(c.bytes, false), c.utf8) << c.what;
    // The same units big-endian: every pair of bytes swapped.
    std::string swapped = c.bytes;
    for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    EXPECT_EQ(utf16_to_utf8(swapped, true), c.utf8) << c.what << " (big-endian)";
  }
}

// Expected texts made with Python's gb18030 codec.
TEST(Gb18030, DecodesOneTwoAndFourByteCharactersAndRefusesTheRest) {
  const DecodeCase cases[] = {
      {"empty", "", ""},
      {"ASCII", "abc,1\r\n", "abc,1\r\n"},
      {"a GBK header", "\xCE\xE4\xC6\xF7,\xD0\xC7\xBC\xB6", "武器,星级"},
      {"traditional characters in GBK", "\xC0\xD7\xF8\x51", "雷鳴"},
      {"four-byte sequences", "\x81\x30\x81\x30\x94\x39\xFC\x36", "\u0080😀"},
      {"a lone 0x80", "\x80", std::nullopt},
      {"a lead byte cut off at the end", "\xCE\xE4\xC6", std::nullopt},
      {"a lead byte before a comma", "\xCE,", std::nullopt},
      {"0xFF", "a\xFF", std::nullopt},
  };
#ifdef _WIN32
  // Without code page 54936 (Wine) the decoder falls back to Windows' GBK
  // (936), which has no four-byte sequences and reads a lone 0x80 as the euro.
  const bool gbk_only = IsValidCodePage(54936) == 0;
#else
  const bool gbk_only = false;
#endif
  for (const auto& c : cases) {
    const std::string_view what = c.what;
    if (gbk_only && what == "four-byte sequences") {
      EXPECT_EQ(gb18030_to_utf8(c.bytes), std::nullopt) << c.what << " (GBK only)";
    } else if (gbk_only && what == "a lone 0x80") {
      EXPECT_EQ(gb18030_to_utf8(c.bytes), "€") << c.what << " (GBK only)";
    } else {
      EXPECT_EQ(gb18030_to_utf8(c.bytes), c.utf8) << c.what;
    }
  }
}

}  // namespace
}  // namespace veltrane
