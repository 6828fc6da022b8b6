#include "recognition/normalizer.hpp"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "util/files.hpp"
#include "util/json_layout.hpp"
#include "util/utf8.hpp"

namespace veltrane {

CorrectionMap parse_corrections(std::string_view bytes) {
  if (bytes.empty()) throw std::runtime_error("纠错文件为空");
  if (bytes.starts_with("\xEF\xBB\xBF")) throw std::runtime_error("纠错文件以字节顺序标记（BOM）开头");
  if (const std::size_t bad = first_invalid_utf8(bytes); bad != std::string_view::npos) {
    throw std::runtime_error("纠错文件不是有效的 UTF-8 编码（第 " + std::to_string(bad + 1) + " 个字节无效）");
  }
  // Members in file order; a name given twice keeps its first position and
  // takes the later value.
  std::string error;
  const nlohmann::ordered_json document = parse_json_text(bytes, &error);
  if (document.is_discarded()) throw std::runtime_error("纠错文件不是有效的 JSON：" + error);
  if (!document.is_object()) throw std::runtime_error("纠错文件的内容不是一个 JSON 对象");
  CorrectionMap map;
  map.reserve(document.size());
  for (auto it = document.begin(); it != document.end(); ++it) {
    if (!it.value().is_string()) {
      throw std::runtime_error("纠错文件中“" + it.key() + "”的值不是文本");
    }
    map.emplace_back(it.key(), it.value().get<std::string>());
  }
  return map;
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

std::string corrections_json_bytes(const CorrectionMap& map) {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& [wrong, right] : map) append_new_member(document, wrong, right);
  return dump_json_layout(document);
}

void write_corrections(const std::filesystem::path& file, const CorrectionMap& map) {
  write_file_atomically(file, corrections_json_bytes(map));
}

std::u32string apply_corrections(std::u32string text, const CorrectionMap& map) {
  std::vector<std::pair<std::u32string, std::u32string>> ordered;
  for (const auto& [wrong, right] : map) {
    auto w = decode_utf8(wrong);
    auto r = decode_utf8(right);
    if (w && r && !w->empty()) ordered.emplace_back(std::move(*w), std::move(*r));
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
  for (const auto& [wrong, right] : ordered) {
    std::size_t at = text.find(wrong);
    if (at == std::u32string::npos) continue;
    std::u32string out;
    std::size_t from = 0;
    while (at != std::u32string::npos) {
      out.append(text, from, at - from);
      out += right;
      from = at + wrong.size();
      at = text.find(wrong, from);
    }
    out.append(text, from, std::u32string::npos);
    text = std::move(out);
  }
  return text;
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
