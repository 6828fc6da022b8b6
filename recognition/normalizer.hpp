#pragma once
// The text normaliser: OpenCC t2s, the kept-character filter, then the
// corrections (recognition/corrections.hpp).
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recognition/corrections.hpp"

namespace veltrane {

// OpenCC with its standard "t2s" configuration. One call at a time.
class TextConverter {
 public:
  // Throws std::runtime_error with a description when OpenCC cannot be made.
  static std::unique_ptr<TextConverter> create();
  virtual ~TextConverter() = default;
  virtual std::string convert(std::string_view text) const = 0;
};

// One installed corrections mapping with its plan, made once per mapping.
struct InstalledCorrections {
  explicit InstalledCorrections(CorrectionMap corrections);
  CorrectionSnapshot map;
  CorrectionPlan plan;
};

class TextNormalizer;

// The normaliser with the mapping that was installed when this was taken:
// every text it cleans uses that one mapping, whatever is installed
// meanwhile. Taken for one step (one panel, one table) so that the texts of
// the step are cleaned alike. Must not outlive its normaliser.
class TextCleaner {
 public:
  // See TextNormalizer::clean_text.
  std::string clean_text(std::string_view text) const;
  std::u32string clean_code_points(std::string_view text) const;

  // The mapping applied. Every install makes a new snapshot, so two cleaners
  // with the same snapshot clean every text alike.
  const CorrectionSnapshot& corrections() const { return installed_->map; }

 private:
  friend class TextNormalizer;
  TextCleaner(const TextNormalizer& normalizer, std::shared_ptr<const InstalledCorrections> installed)
      : normalizer_(&normalizer), installed_(std::move(installed)) {}

  const TextNormalizer* normalizer_;
  std::shared_ptr<const InstalledCorrections> installed_;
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

  // The normaliser with the mapping installed now.
  TextCleaner cleaner() const;

  CorrectionSnapshot corrections() const;
  void install(CorrectionMap map);
  bool has_converter() const { return cc_ != nullptr; }

 private:
  friend class TextCleaner;
  // Steps 1 to 3 of cleaning: converted, and only the kept characters left.
  std::u32string converted_and_filtered(std::string_view text) const;

  std::unique_ptr<TextConverter> cc_;
  mutable std::mutex cc_mutex_;
  mutable std::mutex map_mutex_;
  std::shared_ptr<const InstalledCorrections> installed_;
};

// Adds (wrong, right) to the mapping the file holds now (re-read, so hand
// edits made while the program ran survive; at the end, or replacing wrong's
// right text in place), installs that mapping at once, then rewrites the
// file. A file that cannot be read throws before anything changes; a failed
// write throws and the entry stays installed.
void add_correction(TextNormalizer& normalizer, const std::filesystem::path& file, const std::string& wrong,
                    const std::string& right);

}  // namespace veltrane
