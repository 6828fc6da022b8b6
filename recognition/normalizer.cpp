#include "recognition/normalizer.hpp"

#include <algorithm>
#include <stdexcept>

#include "recognition/opencc_converter.hpp"
#include "util/files.hpp"
#include "util/resources.hpp"
#include "util/utf8.hpp"

namespace veltrane {

namespace {

bool is_kept(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || c == 0xFF0C; }

// Valid UTF-8 for the converter: invalid bytes and NUL become U+FFFD, which
// the filter removes afterwards like any other character outside the block.
std::string sanitize_for_converter(std::string_view text) {
  if (first_invalid_utf8(text) == std::string_view::npos && text.find('\0') == std::string_view::npos) {
    return std::string(text);
  }
  std::string out;
  while (!text.empty()) {
    std::size_t bad = first_invalid_utf8(text);
    const std::size_t good = std::min(bad, text.size());
    for (char ch : text.substr(0, good)) {
      if (ch == '\0') {
        out += "\xEF\xBF\xBD";
      } else {
        out += ch;
      }
    }
    text.remove_prefix(good);
    if (!text.empty()) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<TextConverter> TextConverter::create() {
  // By absolute path only, never by name: OpenCC would look in the working
  // folder first, for the config and for its dictionaries.
  return make_opencc_converter(resources::opencc_data_folder() / "t2s.json");
}

InstalledCorrections::InstalledCorrections(CorrectionMap corrections)
    : map(std::make_shared<const CorrectionMap>(std::move(corrections))), plan(*map) {}

TextNormalizer::TextNormalizer(std::unique_ptr<TextConverter> cc, CorrectionMap corrections) : cc_(std::move(cc)) {
  install(std::move(corrections));
}

CorrectionSnapshot TextNormalizer::corrections() const {
  std::lock_guard lock(map_mutex_);
  return installed_->map;
}

void TextNormalizer::install(CorrectionMap map) {
  // Ordering the corrections happens here, once per mapping, on the thread
  // that installs it.
  auto next = std::make_shared<const InstalledCorrections>(std::move(map));
  std::lock_guard lock(map_mutex_);
  installed_ = std::move(next);
}

TextCleaner TextNormalizer::cleaner() const {
  std::lock_guard lock(map_mutex_);
  return TextCleaner(*this, installed_);
}

std::u32string TextNormalizer::converted_and_filtered(std::string_view text) const {
  if (!cc_) throw std::runtime_error("繁简转换器不可用，无法规范化文本");
  std::string converted;
  {
    std::lock_guard lock(cc_mutex_);
    converted = cc_->convert(sanitize_for_converter(text));
  }
  std::u32string kept;
  for (char32_t c : decode_utf8(sanitize_for_converter(converted)).value_or(std::u32string())) {
    if (is_kept(c)) kept += c;
  }
  return kept;
}

std::u32string TextCleaner::clean_code_points(std::string_view text) const {
  if (text.empty()) return {};
  return installed_->plan.apply(normalizer_->converted_and_filtered(text));
}

std::string TextCleaner::clean_text(std::string_view text) const { return encode_utf8(clean_code_points(text)); }

std::u32string TextNormalizer::clean_code_points(std::string_view text) const {
  if (text.empty()) return {};
  return cleaner().clean_code_points(text);
}

void add_correction(TextNormalizer& normalizer, const std::filesystem::path& file, const std::string& wrong,
                    const std::string& right) {
  CorrectionMap map = file_with_correction(file, wrong, right);
  normalizer.install(map);
  write_corrections(file, map);
}

std::string TextNormalizer::clean_text(std::string_view text) const { return encode_utf8(clean_code_points(text)); }

}  // namespace veltrane
