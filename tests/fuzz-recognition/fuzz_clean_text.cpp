// clean_text with corrections on arbitrary input. The first line is the text
// to clean; every further line is a correction, its wrong text before the
// first tab and its right text after it (added as the correction dialog adds
// them). Properties: the result is never longer than the limit for the text
// the corrections start from, or the call fails with CorrectionLimitExceeded;
// it agrees with a plain reference application of the corrections; a second
// call gives the same. The time is bounded by libFuzzer's -timeout.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "recognition/normalizer.hpp"
#include "util/utf8.hpp"

namespace {

using namespace veltrane;

// The corrections as the rules state them, searched naively: longest wrong
// text first (stable), each replaced left to right without overlap.
std::optional<std::u32string> reference(std::u32string text, const CorrectionMap& map) {
  const std::size_t limit = corrected_length_limit(text.size());
  std::vector<std::pair<std::u32string, std::u32string>> ordered;
  for (const auto& [wrong, right] : map) {
    auto w = decode_utf8(wrong);
    auto r = decode_utf8(right);
    if (w && r && !w->empty()) ordered.emplace_back(std::move(*w), std::move(*r));
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
  for (const auto& [wrong, right] : ordered) {
    std::u32string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(wrong); at != std::u32string::npos; at = text.find(wrong, from)) {
      out.append(text, from, at - from);
      out += right;
      if (out.size() > limit) return std::nullopt;
      from = at + wrong.size();
    }
    out.append(text, from, std::u32string::npos);
    if (out.size() > limit) return std::nullopt;
    text = std::move(out);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The converter is made once; each input installs its corrections.
  static const TextNormalizer plain(TextConverter::create());
  static TextNormalizer normalizer(TextConverter::create());
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first_break = input.find('\n');
  const std::string_view text = input.substr(0, first_break);
  CorrectionMap map;
  if (first_break != std::string_view::npos) {
    input.remove_prefix(first_break + 1);
    while (!input.empty()) {
      const std::string_view line = input.substr(0, input.find('\n'));
      input.remove_prefix(std::min(input.size(), line.size() + 1));
      const std::size_t tab = line.find('\t');
      map = with_correction(std::move(map), std::string(line.substr(0, tab)),
                            tab == std::string_view::npos ? std::string() : std::string(line.substr(tab + 1)));
    }
  }

  // The text the corrections start from.
  const std::u32string start = plain.clean_code_points(text);
  const std::optional<std::u32string> expected = reference(start, map);

  normalizer.install(map);
  for (int call = 0; call < 2; ++call) {
    std::optional<std::u32string> got;
    try {
      got = normalizer.clean_code_points(text);
    } catch (const CorrectionLimitExceeded&) {
    }
    if (got && got->size() > corrected_length_limit(start.size())) std::abort();
    if (got != expected) std::abort();
  }
  return 0;
}
