// GB18030 to UTF-8 through Windows' code page 54936; where the system lacks
// it (Wine), through GBK's 936, which is what spreadsheets on Chinese Windows
// write and refuses only GB18030's four-byte sequences.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

#include "util/text_encoding.hpp"

namespace veltrane {

namespace {
constexpr UINT kGb18030CodePage = 54936;
constexpr UINT kGbkCodePage = 936;

UINT code_page() {
  static const UINT page = IsValidCodePage(kGb18030CodePage) ? kGb18030CodePage : kGbkCodePage;
  return page;
}
}  // namespace

std::optional<std::string> gb18030_to_utf8(std::string_view bytes) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int in_size = static_cast<int>(bytes.size());
  // MB_ERR_INVALID_CHARS: bytes outside the code page fail the call instead
  // of becoming replacement characters.
  const UINT page = code_page();
  const int units = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), in_size, nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), in_size, wide.data(), units) !=
      units) {
    return std::nullopt;
  }
  // Taken only when it encodes back to the very same bytes.
  const int back = WideCharToMultiByte(page, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (back != in_size) return std::nullopt;
  std::string again(static_cast<std::size_t>(back), '\0');
  if (WideCharToMultiByte(page, 0, wide.data(), units, again.data(), back, nullptr, nullptr) != back ||
      again != bytes) {
    return std::nullopt;
  }
  // wchar_t is UTF-16 on Windows; the portable decoder turns it into UTF-8.
  std::string utf16le;
  utf16le.reserve(wide.size() * 2);
  for (const wchar_t unit : wide) {
    const auto u = static_cast<unsigned>(unit);
    utf16le.push_back(static_cast<char>(u & 0xFF));
    utf16le.push_back(static_cast<char>((u >> 8) & 0xFF));
  }
  return utf16_to_utf8(utf16le, false);
}

}  // namespace veltrane
