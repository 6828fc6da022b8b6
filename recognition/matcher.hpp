#pragma once
// The attribute matcher: does the OCR text of one panel fit a weapon?
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recognition/normalizer.hpp"
#include "recognition/similarity.hpp"
#include "recognition/weapon_table.hpp"

namespace veltrane {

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

// The pieces of one panel's OCR lines: each line split at "，", blank pieces
// dropped, every other piece normalised once and "提升" removed from it, in
// the order of the lines. The same pieces as the lines joined by "，" give.
std::vector<std::u32string> compared_pieces(std::span<const std::string_view> lines, const TextCleaner& cleaner);

// A weapon table with the wanted attributes of its weapons normalised once,
// with one corrections mapping, and "提升" removed: each text once however
// many weapons want it. Never changed once made.
class PreparedWeaponTable {
 public:
  // Throws what clean_text throws.
  PreparedWeaponTable(WeaponTableSnapshot table, const TextCleaner& cleaner);

  const WeaponTableSnapshot& table() const { return table_; }
  // The mapping the attributes were normalised with.
  const CorrectionSnapshot& corrections() const { return corrections_; }

  // The indices of the weapons that the pieces (from compared_pieces, with
  // the same mapping) fit, in table order: what check_all_attributes answers
  // for each weapon.
  std::vector<std::size_t> fitting(const std::vector<std::u32string>& pieces) const;

 private:
  // The compared texts of one weapon's wanted attributes, as indices into
  // attributes_; weapons that want the same texts share one.
  struct Wants {
    std::uint8_t count = 0;
    std::uint32_t attribute[3] = {0, 0, 0};
    friend bool operator==(const Wants&, const Wants&) = default;
  };
  struct WantsHash {
    std::size_t operator()(const Wants& w) const noexcept;
  };

  WeaponTableSnapshot table_;
  CorrectionSnapshot corrections_;
  std::vector<std::u32string> attributes_;  // distinct compared texts
  std::vector<Wants> wants_;                // distinct
  std::vector<std::uint32_t> weapon_wants_;  // per weapon, an index into wants_
};

// The weapons of the installed table that one panel fits, for the scan. The
// table is prepared once for each table snapshot and corrections mapping and
// kept until the next panel brings another of either; each panel's lines are
// normalised once. One thread at a time; must not outlive the normaliser.
class WeaponMatcher {
 public:
  explicit WeaponMatcher(const TextNormalizer& normalizer) : normalizer_(normalizer) {}

  // The weapons of `table` that the lines fit, in table order. Throws what
  // clean_text throws.
  std::vector<WeaponRecord> matches(const WeaponTableSnapshot& table, std::span<const std::string_view> lines);

 private:
  const TextNormalizer& normalizer_;
  std::shared_ptr<const PreparedWeaponTable> prepared_;
};

}  // namespace veltrane
