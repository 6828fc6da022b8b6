#include "plan/kept_items.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "util/files.hpp"
#include "util/json_layout.hpp"

namespace veltrane {

namespace fs = std::filesystem;

KeptItems::KeptItems(std::vector<std::string> texts) {
  for (std::string& text : texts) set(text, true);
}

bool KeptItems::contains(std::string_view text) const {
  return !text.empty() && std::find(texts_.begin(), texts_.end(), text) != texts_.end();
}

void KeptItems::set(const std::string& text, bool kept) {
  if (text.empty()) return;
  const auto it = std::find(texts_.begin(), texts_.end(), text);
  if (kept && it == texts_.end()) texts_.push_back(text);
  if (!kept && it != texts_.end()) texts_.erase(it);
}

KeptItems parse_kept_items(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::string error;
  const nlohmann::ordered_json value = parse_json_text(bytes, &error);
  if (!error.empty() || value.is_discarded()) throw std::runtime_error("不是有效的 JSON: " + error);
  if (!value.is_array()) throw std::runtime_error("应为文本的列表（[\"...\", ...]）");
  std::vector<std::string> texts;
  for (const auto& element : value) {
    if (!element.is_string()) throw std::runtime_error("列表中有不是文本的项: " + element.dump());
    texts.push_back(element.get<std::string>());
  }
  return KeptItems(std::move(texts));
}

KeptItems load_kept_items(const fs::path& file) {
  std::error_code ec;
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return {};
  const std::string bytes = read_file_bytes(file);
  try {
    return parse_kept_items(bytes);
  } catch (const std::exception& e) {
    throw std::runtime_error(path_to_utf8(file) + " 无法读取: " + e.what());
  }
}

std::string kept_items_json_bytes(const KeptItems& items) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& text : items.texts()) list.push_back(text);
  return dump_json_layout(list);
}

void write_kept_items(const fs::path& file, const KeptItems& items) {
  write_file_keeping_backups(file, kept_items_json_bytes(items));
}

}  // namespace veltrane
