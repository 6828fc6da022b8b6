#include "config/config_store.hpp"

#include <system_error>

#include "config/calibration_layout.hpp"
#include "config/settings.hpp"
#include "util/files.hpp"
#include "util/json_layout.hpp"
#include "util/utf8.hpp"

namespace veltrane {
namespace {

// Deepest nesting of arrays and objects in the text, counting only brackets
// outside string literals. Stops counting once past `limit`.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

ScanConfig default_config() {
  ScanConfig data = ScanConfig::object();
  for (const char* member : kRequiredCalibrationMembers) data[member] = nullptr;
  data[kSpeedSetting.key] = kSpeedSetting.default_text;
  data[kDistanceSetting.key] = kDistanceSetting.default_text;
  return data;
}

std::optional<ScanConfig> parse_config_text(std::string_view bytes) {
  // nlohmann's parser skips a byte-order mark silently; the file format has none.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
  if (!is_valid_utf8(bytes)) return std::nullopt;
  if (nesting_depth(bytes, kMaxConfigDepth) > kMaxConfigDepth) return std::nullopt;
  ScanConfig parsed = parse_json_text(bytes);
  if (!parsed.is_object()) return std::nullopt;  // also the "discarded" value of a parse error
  return parsed;
}

ScanConfig load_config(const std::filesystem::path& config_file, std::string* problem) {
  std::error_code ec;
  if (!std::filesystem::exists(config_file, ec)) return default_config();
  const std::string file = path_to_utf8(config_file);
  std::string bytes;
  try {
    bytes = read_file_bytes(config_file);
  } catch (const std::exception& e) {
    if (problem) *problem = std::string("配置文件无法读取，已按默认配置启动：") + e.what() + "。请确认该文件可读后重启程序";
    return default_config();
  }
  if (auto parsed = parse_config_text(bytes)) return std::move(*parsed);
  // Set aside before the first save replaces it with the defaults.
  const std::optional<std::filesystem::path> copy = keep_damaged_copy(config_file);
  if (problem) {
    std::string why = "不是有效的配置（JSON）";
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      why = "以字节顺序标记（BOM）开头（记事本另存为时编码请选“UTF-8”，不要选“UTF-8 带 BOM”）";
    } else if (!is_valid_utf8(bytes)) {
      why = "不是 UTF-8 编码";
    }
    *problem = "配置文件 " + file + " " + why + "，已按默认配置启动，需要重新校准。" +
               (copy ? "原文件已另存为 " + path_to_utf8(*copy) + "，可以从中找回数值。"
                     : std::string("原文件无法另存，下次保存会覆盖它：如要保留，请现在手动复制一份。"));
  }
  return default_config();
}

bool is_config_complete(const ScanConfig& data) {
  if (!data.is_object()) return false;
  for (const char* member : kRequiredCalibrationMembers) {
    const auto it = data.find(member);
    if (it == data.end() || it->is_null()) return false;
  }
  return true;
}

std::string config_status_text(const ScanConfig& data) {
  return is_config_complete(data) ? "✅ 配置已就绪" : "❌ 配置不全";
}

std::string initial_setting_text(const ScanConfig& data, const char* member, const std::string& fallback) {
  if (!data.is_object()) return fallback;
  const auto it = data.find(member);
  if (it == data.end()) return fallback;
  switch (it->type()) {
    case ScanConfig::value_t::string: return it->get<std::string>();
    case ScanConfig::value_t::null: return "";
    case ScanConfig::value_t::number_integer: return std::to_string(it->get<std::int64_t>());
    case ScanConfig::value_t::number_unsigned: return std::to_string(it->get<std::uint64_t>());
    case ScanConfig::value_t::number_float: return format_real(it->get<double>());
    case ScanConfig::value_t::binary:
      if (is_big_integer(*it)) return big_integer_digits(*it);
      [[fallthrough]];
    default: return it->dump(-1, ' ', /*ensure_ascii=*/false, ScanConfig::error_handler_t::replace);
  }
}

std::string config_file_text(const ScanConfig& data) { return dump_json_layout(data); }

}  // namespace veltrane
