#include "recognition/matcher.hpp"

#include <unordered_map>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace veltrane {

namespace {

constexpr std::string_view kPieceSeparator = "，";
constexpr std::u32string_view kRaise = U"提升";

// Every "提升" removed, left to right, in one pass (erasing each in place
// moved the rest of the text every time).
std::u32string without_raise(const std::u32string& text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = text.find(kRaise); at != std::u32string::npos; at = text.find(kRaise, copied)) {
    out.append(text, copied, at - copied);
    copied = at + kRaise.size();
  }
  out.append(text, copied, std::u32string::npos);
  return out;
}

// The pieces of `text` split at "，", the blank ones dropped, normalised,
// added to `pieces`.
void add_pieces(std::string_view text, const TextCleaner& cleaner, std::vector<std::u32string>& pieces) {
  for (;;) {
    const std::size_t cut = text.find(kPieceSeparator);
    const std::string_view piece = text.substr(0, cut);
    if (!trim_utf8(piece).empty()) pieces.push_back(cleaner.clean_code_points(piece));
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + kPieceSeparator.size());
  }
}

// The greedy assignment of `n` wanted attributes to `pieces` pieces, given
// ratio(w, p) of attribute w and piece p, "提升" removed from both: each
// attribute in order takes the unclaimed piece of the highest ratio, the
// lowest index among equals, as a hit or a partial. `outcomes` holds n
// entries and receives each attribute's best piece, ratio and verdict.
template <class Ratio>
bool assign(std::size_t n, std::size_t pieces, const Ratio& ratio, AttributeOutcome* outcomes) {
  if (n == 0 || pieces == 0) return false;
  // At most three wanted attributes claim at most three pieces.
  std::size_t claimed[3];
  std::size_t claims = 0;
  auto is_claimed = [&](std::size_t p) {
    for (std::size_t k = 0; k < claims; ++k)
      if (claimed[k] == p) return true;
    return false;
  };
  std::size_t hits = 0, partials = 0;
  for (std::size_t w = 0; w < n; ++w) {
    AttributeOutcome& outcome = outcomes[w];
    for (std::size_t p = 0; p < pieces; ++p) {
      if (is_claimed(p)) continue;
      const double r = ratio(w, p);
      if (r > outcome.ratio) {
        outcome.ratio = r;
        outcome.piece = p;
      }
    }
    if (outcome.ratio >= kHitRatio) {
      outcome.verdict = AttributeVerdict::hit;
      ++hits;
    } else if (outcome.ratio >= kPartialRatio) {
      outcome.verdict = AttributeVerdict::partial;
      ++partials;
    }
    if (outcome.verdict != AttributeVerdict::not_found) claimed[claims++] = *outcome.piece;
  }
  return hits == n || (hits + 1 >= n && hits + partials >= n);
}

// The decision for one weapon; with `explain`, its reasons too.
bool decide(const WeaponRecord& weapon, std::string_view joined_text, const TextNormalizer& normalizer,
            MatchExplanation* explain) {
  MatchExplanation scratch;
  MatchExplanation& out = explain ? *explain : scratch;
  const TextCleaner cleaner = normalizer.cleaner();
  std::vector<std::u32string> wanted;
  for (const auto* field : {&weapon.attr1, &weapon.attr2, &weapon.attr3}) {
    if (*field && !(*field)->empty()) wanted.push_back(cleaner.clean_code_points(**field));
  }
  std::vector<std::u32string> pieces;
  add_pieces(joined_text, cleaner, pieces);
  out.attributes.resize(wanted.size());
  if (explain) {
    for (const auto& piece : pieces) out.pieces.push_back(encode_utf8(piece));
    for (std::size_t w = 0; w < wanted.size(); ++w) out.attributes[w].attribute = encode_utf8(wanted[w]);
  }
  std::vector<std::u32string> a, b;
  for (const auto& attribute : wanted) a.push_back(without_raise(attribute));
  for (const auto& piece : pieces) b.push_back(without_raise(piece));
  out.fits = assign(
      a.size(), b.size(), [&](std::size_t w, std::size_t p) { return similarity_ratio(a[w], b[p]); },
      out.attributes.data());
  return out.fits;
}

}  // namespace

MatchExplanation explain_attributes(const WeaponRecord& weapon, std::string_view joined_text,
                                    const TextNormalizer& normalizer) {
  MatchExplanation out;
  decide(weapon, joined_text, normalizer, &out);
  return out;
}

bool check_all_attributes(const WeaponRecord& weapon, std::string_view joined_text, const TextNormalizer& normalizer) {
  return decide(weapon, joined_text, normalizer, nullptr);
}

std::vector<std::u32string> compared_pieces(std::span<const std::string_view> lines, const TextCleaner& cleaner) {
  std::vector<std::u32string> pieces;
  for (const std::string_view line : lines) add_pieces(line, cleaner, pieces);
  for (auto& piece : pieces) piece = without_raise(piece);
  return pieces;
}

std::size_t PreparedWeaponTable::WantsHash::operator()(const Wants& w) const noexcept {
  std::size_t h = w.count;
  for (std::uint32_t a : w.attribute) h = h * 0x9E3779B97F4A7C15ull + a;
  return h;
}

PreparedWeaponTable::PreparedWeaponTable(WeaponTableSnapshot table, const TextCleaner& cleaner)
    : table_(table ? std::move(table) : std::make_shared<const WeaponTable>()), corrections_(cleaner.corrections()) {
  // Each text is normalised once: a table repeats a few wanted attributes
  // over all its weapons.
  std::unordered_map<std::string, std::uint32_t> by_text;
  std::unordered_map<std::u32string, std::uint32_t> by_compared;
  std::unordered_map<Wants, std::uint32_t, WantsHash> by_wants;
  weapon_wants_.reserve(table_->size());
  for (const WeaponRecord& weapon : *table_) {
    Wants wants;
    for (const auto* field : {&weapon.attr1, &weapon.attr2, &weapon.attr3}) {
      if (!*field || (*field)->empty()) continue;
      auto [known, added] = by_text.try_emplace(**field, 0);
      if (added) {
        std::u32string compared = without_raise(cleaner.clean_code_points(**field));
        const auto [at, new_text] =
            by_compared.try_emplace(std::move(compared), static_cast<std::uint32_t>(attributes_.size()));
        if (new_text) attributes_.push_back(at->first);
        known->second = at->second;
      }
      wants.attribute[wants.count++] = known->second;
    }
    const auto [at, added] = by_wants.try_emplace(wants, static_cast<std::uint32_t>(wants_.size()));
    if (added) wants_.push_back(wants);
    weapon_wants_.push_back(at->second);
  }
}

std::vector<std::size_t> PreparedWeaponTable::fitting(const std::vector<std::u32string>& pieces) const {
  std::vector<std::size_t> out;
  if (pieces.empty()) return out;
  // Every ratio once: each distinct attribute against each piece.
  const std::size_t n_pieces = pieces.size();
  std::vector<double> ratios(attributes_.size() * n_pieces);
  for (std::size_t a = 0; a < attributes_.size(); ++a)
    for (std::size_t p = 0; p < n_pieces; ++p) ratios[a * n_pieces + p] = similarity_ratio(attributes_[a], pieces[p]);
  // Then each distinct set of wanted attributes once.
  std::vector<char> fits(wants_.size());
  for (std::size_t k = 0; k < wants_.size(); ++k) {
    const Wants& wants = wants_[k];
    AttributeOutcome outcomes[3];
    fits[k] = assign(
        wants.count, n_pieces,
        [&](std::size_t w, std::size_t p) { return ratios[wants.attribute[w] * n_pieces + p]; }, outcomes);
  }
  for (std::size_t i = 0; i < weapon_wants_.size(); ++i)
    if (fits[weapon_wants_[i]]) out.push_back(i);
  return out;
}

std::vector<WeaponRecord> WeaponMatcher::matches(const WeaponTableSnapshot& table,
                                                 std::span<const std::string_view> lines) {
  std::vector<WeaponRecord> out;
  // An empty table fits nothing, and nothing is normalised for it.
  if (!table || table->empty()) return out;
  const TextCleaner cleaner = normalizer_.cleaner();
  if (!prepared_ || prepared_->table() != table || prepared_->corrections() != cleaner.corrections())
    prepared_ = std::make_shared<const PreparedWeaponTable>(table, cleaner);
  for (std::size_t i : prepared_->fitting(compared_pieces(lines, cleaner))) out.push_back((*table)[i]);
  return out;
}

}  // namespace veltrane
