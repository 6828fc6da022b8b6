#pragma once
// The attribute matcher: does the joined OCR text of one panel fit a weapon?
#include <string>
#include <string_view>

#include "recognition/normalizer.hpp"
#include "recognition/weapon_table.hpp"

namespace veltrane {

// Gestalt pattern matching ratio of `a` (the wanted attribute) and `b` (the
// piece), on code points. The order matters.
double similarity_ratio(std::u32string_view a, std::u32string_view b);
double similarity_ratio(std::string_view a_utf8, std::string_view b_utf8);

// Yes when the joined text (lines joined by "，") fits the weapon's wanted
// attributes. Throws what clean_text throws.
bool check_all_attributes(const WeaponRecord& weapon, std::string_view joined_text, const TextNormalizer& normalizer);

}  // namespace veltrane
