#pragma once
// The corrections file Jiucuo.json and the corrections in the order they are
// applied to a normalised text.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

// Ordered mapping wrong text -> right text; keys unique.
using CorrectionMap = std::vector<std::pair<std::string, std::string>>;
using CorrectionSnapshot = std::shared_ptr<const CorrectionMap>;

// Reads Jiucuo.json: empty mapping when nothing of that name exists; throws
// std::runtime_error describing the failure when it cannot be read or is
// invalid.
// Valid JSON that is not an object whose values are all strings is invalid too.
CorrectionMap load_corrections(const std::filesystem::path& file);

// The same from the file's bytes.
CorrectionMap parse_corrections(std::string_view bytes);

// The file's exact bytes for a mapping.
std::string corrections_json_bytes(const CorrectionMap& map);

// Writes the whole mapping in the program's JSON layout (safe write). Throws on failure.
void write_corrections(const std::filesystem::path& file, const CorrectionMap& map);

// What the file holds now, re-read, with (wrong, right) added: the mapping
// an addition writes, so that entries written into the file by hand since it
// was loaded stay. A file that cannot be read or is invalid throws
// std::runtime_error naming the file and the fix (and is then not written).
CorrectionMap file_with_correction(const std::filesystem::path& file, const std::string& wrong,
                                   const std::string& right);

// The mapping with (wrong, right) added at the end, or replacing wrong's right
// text in place.
CorrectionMap with_correction(CorrectionMap map, const std::string& wrong, const std::string& right);

// The corrected text may hold at most this many code points more than
// kCorrectedLengthFactor times the text the corrections start from. Real
// corrections change a few characters of a panel's text; corrections that
// feed each other (甲→乙乙, 乙→丙丙, …) would otherwise grow it exponentially.
inline constexpr std::size_t kCorrectedLengthFloor = 4096;
inline constexpr std::size_t kCorrectedLengthFactor = 64;
constexpr std::size_t corrected_length_limit(std::size_t input_length) {
  return kCorrectedLengthFloor + kCorrectedLengthFactor * input_length;
}

// Thrown when corrections would make a text longer than its limit.
class CorrectionLimitExceeded : public std::runtime_error {
 public:
  CorrectionLimitExceeded(std::size_t input_length, std::size_t limit);
};

// The corrections in the order they are applied: wrong texts longest first,
// equal lengths in mapping order; wrong texts that are empty or not valid
// UTF-8 are left out. Made once per mapping; applying it to a text costs the
// text's length for each correction whose first character may occur in the
// text, and never more than the limit above allows.
class CorrectionPlan {
 public:
  explicit CorrectionPlan(const CorrectionMap& map);

  // Each wrong text replaced left to right without overlap, every step
  // working on the previous one's result. Throws CorrectionLimitExceeded.
  std::u32string apply(std::u32string text) const;

  bool empty() const { return steps_.empty(); }

 private:
  struct Step {
    std::u32string wrong, right;
    std::vector<std::size_t> border;  // the search's failure table for `wrong`
  };
  std::vector<Step> steps_;
};

// CorrectionPlan(map).apply(text): the corrections applied to an already
// converted and filtered text.
std::u32string apply_corrections(std::u32string text, const CorrectionMap& map);

}  // namespace veltrane
