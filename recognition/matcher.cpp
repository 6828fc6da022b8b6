#include "recognition/matcher.hpp"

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

// Pieces of the joined text with the blank ones dropped, normalised.
std::vector<std::u32string> split_pieces(std::string_view joined, const TextNormalizer& normalizer) {
  std::vector<std::u32string> pieces;
  for (;;) {
    const std::size_t cut = joined.find(kPieceSeparator);
    const std::string_view piece = joined.substr(0, cut);
    if (!trim_utf8(piece).empty()) pieces.push_back(normalizer.clean_code_points(piece));
    if (cut == std::string_view::npos) break;
    joined.remove_prefix(cut + kPieceSeparator.size());
  }
  return pieces;
}

}  // namespace

namespace {

// The decision; with `explain`, its reasons too.
bool decide(const WeaponRecord& weapon, std::string_view joined_text, const TextNormalizer& normalizer,
            MatchExplanation* explain) {
  MatchExplanation scratch;
  MatchExplanation& out = explain ? *explain : scratch;
  std::vector<std::u32string> wanted;
  for (const auto* field : {&weapon.attr1, &weapon.attr2, &weapon.attr3}) {
    if (*field && !(*field)->empty()) wanted.push_back(normalizer.clean_code_points(**field));
  }
  const std::vector<std::u32string> pieces = split_pieces(joined_text, normalizer);
  if (explain) {
    for (const auto& piece : pieces) out.pieces.push_back(encode_utf8(piece));
    for (const auto& attribute : wanted) {
      AttributeOutcome outcome;
      outcome.attribute = encode_utf8(attribute);
      out.attributes.push_back(std::move(outcome));
    }
  } else {
    out.attributes.resize(wanted.size());
  }
  if (wanted.empty() || pieces.empty()) return false;

  std::vector<std::u32string> compared_pieces;
  for (const auto& piece : pieces) compared_pieces.push_back(without_raise(piece));
  std::vector<bool> claimed(pieces.size(), false);
  std::size_t hits = 0, partials = 0;
  for (std::size_t w = 0; w < wanted.size(); ++w) {
    const std::u32string a = without_raise(wanted[w]);
    AttributeOutcome& outcome = out.attributes[w];
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      if (claimed[p]) continue;
      const double ratio = similarity_ratio(a, compared_pieces[p]);
      if (ratio > outcome.ratio) {
        outcome.ratio = ratio;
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
    if (outcome.verdict != AttributeVerdict::not_found) claimed[*outcome.piece] = true;
  }
  const std::size_t n = wanted.size();
  out.fits = hits == n || (hits + 1 >= n && hits + partials >= n);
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

}  // namespace veltrane
