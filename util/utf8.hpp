#pragma once
// UTF-8 <-> code points. Texts are UTF-8 std::string at the edges and code
// points inside wherever lengths and positions matter.
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// Decodes strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
// Gives nothing when the bytes are not valid UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view bytes);

// Like decode_utf8, but throws std::runtime_error naming the byte offset of
// the first invalid sequence.
std::u32string decode_utf8_or_throw(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Offset of the first byte that does not start a valid sequence, or npos.
std::size_t first_invalid_utf8(std::string_view bytes);

std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);

}  // namespace veltrane
