#pragma once
// The attribute matcher: does the joined OCR text of one panel fit a weapon?
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/normalizer.hpp"
#include "recognition/weapon_table.hpp"

namespace veltrane {

// Gestalt pattern matching ratio of `a` (the wanted attribute) and `b` (the
// piece), on code points. The order matters.
double similarity_ratio(std::u32string_view a, std::u32string_view b);
double similarity_ratio(std::string_view a_utf8, std::string_view b_utf8);

inline constexpr double kHitRatio = 0.85;
inline constexpr double kPartialRatio = 0.6;

enum class AttributeVerdict { hit, partial, not_found };

// How one wanted attribute fared.
struct AttributeOutcome {
  std::string attribute;             // normalised, "提升" not yet removed
  std::optional<std::size_t> piece;  // index of the best piece, if any scored above 0
  double ratio = 0.0;                // best ratio (0 when no piece)
  AttributeVerdict verdict = AttributeVerdict::not_found;
};

struct MatchExplanation {
  std::vector<std::string> pieces;          // normalised pieces, in index order
  std::vector<AttributeOutcome> attributes;  // one per wanted attribute, in order
  bool fits = false;
};

// The whole decision with its reasons; check_all_attributes gives its `fits`.
MatchExplanation explain_attributes(const WeaponRecord& weapon, std::string_view joined_text,
                                    const TextNormalizer& normalizer);

// Yes when the joined text (lines joined by "，") fits the weapon's wanted
// attributes. Throws what clean_text throws.
bool check_all_attributes(const WeaponRecord& weapon, std::string_view joined_text, const TextNormalizer& normalizer);

}  // namespace veltrane
