#pragma once
// The gestalt pattern matching ratio by which the matcher compares a wanted
// attribute with a piece of OCR text.
#include <string>
#include <string_view>

namespace veltrane {

// Gestalt pattern matching ratio of `a` (the wanted attribute) and `b` (the
// piece), on code points. The order matters.
double similarity_ratio(std::u32string_view a, std::u32string_view b);
// The same on UTF-8 texts. Throws std::runtime_error for invalid UTF-8.
double similarity_ratio(std::string_view a_utf8, std::string_view b_utf8);

}  // namespace veltrane
