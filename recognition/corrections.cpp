#include "recognition/corrections.hpp"

#include <algorithm>
#include <bitset>
#include <functional>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "util/files.hpp"
#include "util/json_layout.hpp"
#include "util/utf8.hpp"

namespace veltrane {

namespace {

// Where each wrong text stands in a mapping being read: open addressing over
// the key's hash, holding positions, so that no key is stored twice.
class PositionIndex {
 public:
  // The position of `key` in `map`; when it is not there yet, remembers
  // `position` for it and gives nothing.
  std::optional<std::size_t> find_or_add(const CorrectionMap& map, const std::string& key, std::size_t position) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    const std::size_t hash = std::hash<std::string>{}(key);
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (slot.position_plus_one == 0) {
        slot = {hash, position + 1};
        ++used_;
        return std::nullopt;
      }
      if (slot.hash == hash && map[slot.position_plus_one - 1].first == key) return slot.position_plus_one - 1;
    }
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::size_t position_plus_one = 0;  // 0: empty
  };
  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.position_plus_one == 0) continue;
      std::size_t i = slot.hash & (slots_.size() - 1);
      while (slots_[i].position_plus_one != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Reads the corrections file's JSON straight into a mapping, in file order; a
// wrong text given twice keeps its first position and takes the later value.
// What is valid JSON but not an object of strings is remembered as `problem`
// and told only when the whole text parsed, so that a syntax error comes first.
class CorrectionsReader final : public JsonEvents {
 public:
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& right) override {
    if (depth_ != 1) return value();
    if (const auto at = index_.find_or_add(map_, key_, map_.size())) {
      map_[*at].second = std::move(right);
    } else {
      map_.emplace_back(std::move(key_), std::move(right));
    }
    return true;
  }
  bool key(string_t& wrong) override {
    if (depth_ == 1) key_ = std::move(wrong);
    return true;
  }
  bool start_object(std::size_t) override {
    if (depth_ != 0) value();
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    value();
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }

  CorrectionMap take() { return std::move(map_); }
  const std::string& problem() const { return problem_; }

 private:
  // A value other than a string member of the top-level object.
  bool value() {
    if (!problem_.empty() || depth_ > 1) return true;
    problem_ = depth_ == 0 ? "纠错文件的内容不是一个 JSON 对象" : "纠错文件中“" + key_ + "”的值不是文本";
    return true;
  }

  CorrectionMap map_;
  PositionIndex index_;
  std::string key_;
  std::string problem_;
  int depth_ = 0;
};

}  // namespace

CorrectionMap parse_corrections(std::string_view bytes) {
  if (bytes.empty()) throw std::runtime_error("纠错文件为空");
  if (bytes.starts_with("\xEF\xBB\xBF")) throw std::runtime_error(
        "纠错文件以字节顺序标记（BOM）开头。请用记事本打开它，“另存为”时编码选“UTF-8”，不要选“UTF-8 带 BOM”");
  if (const std::size_t bad = first_invalid_utf8(bytes); bad != std::string_view::npos) {
    throw std::runtime_error("纠错文件不是有效的 UTF-8 编码（第 " + std::to_string(bad + 1) + " 个字节无效）");
  }
  CorrectionsReader reader;
  if (!parse_json_events(bytes, reader)) throw std::runtime_error("纠错文件不是有效的 JSON：" + reader.error());
  if (!reader.problem().empty()) throw std::runtime_error(reader.problem());
  return reader.take();
}

CorrectionMap load_corrections(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  try {
    return parse_corrections(read_file_bytes(file));
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(path_to_utf8(file) + ": " + e.what());
  }
}

std::string corrections_json_bytes(const CorrectionMap& map) { return dump_string_object_layout(map); }

void write_corrections(const std::filesystem::path& file, const CorrectionMap& map) {
  write_file_keeping_backups(file, corrections_json_bytes(map));
}

CorrectionMap file_with_correction(const std::filesystem::path& file, const std::string& wrong,
                                   const std::string& right) {
  // What the file holds now, hand edits made while the program ran included:
  // the addition goes into that, never into an older copy.
  CorrectionMap on_disk;
  try {
    on_disk = load_corrections(file);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("纠错文件无法读取，没有添加“") + wrong + "”→“" + right + "”，以免覆盖文件中的内容：" +
                             e.what() + "。请修正该文件（或把它移走）后再添加");
  }
  return with_correction(std::move(on_disk), wrong, right);
}

namespace {

// Characters are sorted into this many buckets by their low bits; a step whose
// wrong text begins with a character of an empty bucket cannot apply.
constexpr std::size_t kBuckets = 4096;
std::size_t bucket(char32_t c) { return c & (kBuckets - 1); }

// border[i]: the length of the longest proper prefix of w[0..i] that is also
// a suffix of it (Knuth-Morris-Pratt), so that a search never steps back.
std::vector<std::size_t> border_table(const std::u32string& w) {
  std::vector<std::size_t> border(w.size(), 0);
  for (std::size_t i = 1, k = 0; i < w.size(); ++i) {
    while (k > 0 && w[i] != w[k]) k = border[k - 1];
    if (w[i] == w[k]) ++k;
    border[i] = k;
  }
  return border;
}

}  // namespace

CorrectionLimitExceeded::CorrectionLimitExceeded(std::size_t input_length, std::size_t limit)
    : std::runtime_error("纠错后的文本超过 " + std::to_string(limit) + " 个字（纠错前 " + std::to_string(input_length) +
                         " 个字）：Jiucuo.json 中的纠错互相套用，请检查") {}

CorrectionPlan::CorrectionPlan(const CorrectionMap& map) {
  steps_.reserve(map.size());
  for (const auto& [wrong, right] : map) {
    auto w = decode_utf8(wrong);
    auto r = decode_utf8(right);
    if (!w || !r || w->empty()) continue;
    std::vector<std::size_t> border = border_table(*w);
    steps_.push_back({std::move(*w), std::move(*r), std::move(border)});
  }
  std::stable_sort(steps_.begin(), steps_.end(),
                   [](const Step& x, const Step& y) { return x.wrong.size() > y.wrong.size(); });
}

std::u32string CorrectionPlan::apply(std::u32string text) const {
  if (steps_.empty() || text.empty()) return text;
  const std::size_t input_length = text.size();
  const std::size_t limit = corrected_length_limit(input_length);
  auto check = [&](std::size_t length) {
    if (length > limit) throw CorrectionLimitExceeded(input_length, limit);
  };
  // Buckets of every character the text may hold (only ever added to).
  std::bitset<kBuckets> present;
  for (char32_t c : text) present.set(bucket(c));
  std::u32string out;
  for (const Step& step : steps_) {
    const std::u32string& wrong = step.wrong;
    if (wrong.size() > text.size() || !present.test(bucket(wrong.front()))) continue;
    out.clear();
    std::size_t copied = 0;  // text before this is in `out`
    std::size_t matched = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      while (matched > 0 && text[i] != wrong[matched]) matched = step.border[matched - 1];
      if (text[i] == wrong[matched]) ++matched;
      if (matched < wrong.size()) continue;
      // An occurrence ends at i; the search starts afresh after it, so
      // occurrences never overlap.
      const std::size_t at = i + 1 - wrong.size();
      check(out.size() + (at - copied) + step.right.size());
      out.append(text, copied, at - copied);
      out += step.right;
      copied = i + 1;
      matched = 0;
    }
    if (copied == 0) continue;  // no occurrence (one at 0 has copied > 0)
    check(out.size() + (text.size() - copied));
    out.append(text, copied, std::u32string::npos);
    text.swap(out);
    for (char32_t c : step.right) present.set(bucket(c));
  }
  return text;
}

std::u32string apply_corrections(std::u32string text, const CorrectionMap& map) {
  return CorrectionPlan(map).apply(std::move(text));
}

CorrectionMap with_correction(CorrectionMap map, const std::string& wrong, const std::string& right) {
  auto it = std::find_if(map.begin(), map.end(), [&](const auto& entry) { return entry.first == wrong; });
  if (it != map.end()) {
    it->second = right;
  } else {
    map.emplace_back(wrong, right);
  }
  return map;
}

}  // namespace veltrane
