#pragma once
// The text normaliser (OpenCC t2s, kept-character filter, corrections) and the
// corrections file Jiucuo.json.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

// Ordered mapping wrong text -> right text; keys unique.
using CorrectionMap = std::vector<std::pair<std::string, std::string>>;
using CorrectionSnapshot = std::shared_ptr<const CorrectionMap>;

// OpenCC with its standard "t2s" configuration. One call at a time.
class TextConverter {
 public:
  // Throws std::runtime_error with a description when OpenCC cannot be made.
  static std::unique_ptr<TextConverter> create();
  virtual ~TextConverter() = default;
  virtual std::string convert(std::string_view text) const = 0;
};

class TextNormalizer;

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

// Holds the converter and the current corrections snapshot. clean_text takes
// the snapshot once per call; installing a new mapping never changes the one
// a reader holds.
class TextNormalizer {
 public:
  // `cc` may be null (its creation failed): then normalising a non-empty text throws.
  explicit TextNormalizer(std::unique_ptr<TextConverter> cc, CorrectionMap corrections = {});

  // Converts to simplified characters, keeps only U+4E00..U+9FFF and "，",
  // then applies the corrections, longest wrong text first. Throws
  // std::runtime_error for a non-empty text when there is no converter, and
  // CorrectionLimitExceeded when the corrections make the text too long.
  std::string clean_text(std::string_view text) const;
  // The same as code points.
  std::u32string clean_code_points(std::string_view text) const;

  CorrectionSnapshot corrections() const;
  void install(CorrectionMap map);
  bool has_converter() const { return cc_ != nullptr; }

 private:
  struct Prepared;  // a snapshot with its plan and its cache of results

  std::unique_ptr<TextConverter> cc_;
  mutable std::mutex cc_mutex_;
  mutable std::mutex map_mutex_;
  std::shared_ptr<const Prepared> prepared_;
};

// Adds (wrong, right) to the normaliser's mapping (at the end, or replacing
// wrong's right text in place), installs the new mapping at once, then
// rewrites the file. A failed write throws; the entry stays installed.
void add_correction(TextNormalizer& normalizer, const std::filesystem::path& file, const std::string& wrong,
                    const std::string& right);

// CorrectionPlan(map).apply(text): the corrections applied to an already
// converted and filtered text.
std::u32string apply_corrections(std::u32string text, const CorrectionMap& map);

}  // namespace veltrane
