#pragma once
// Trimming with the Unicode white-space set (U+FEFF is not white space).
#include <string>
#include <string_view>

namespace veltrane {

bool is_unicode_space(char32_t cp);

// Trims a UTF-8 text; bytes that are not valid UTF-8 are left as they are
// (only whole white-space sequences at either end are removed).
std::string trim_utf8(std::string_view text);

}  // namespace veltrane
