#include "recognition/opencc_converter.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>
#include <opencc/Config.hpp>
#include <opencc/Converter.hpp>
#include <opencc/Exception.hpp>

#include "util/files.hpp"

namespace veltrane {

namespace {

class OpenccConverter final : public TextConverter {
 public:
  explicit OpenccConverter(opencc::ConverterPtr converter) : converter_(std::move(converter)) {}
  std::string convert(std::string_view text) const override {
    try {
      return converter_->Convert(std::string(text));
    } catch (const opencc::Exception& e) {  // not a std::exception
      throw std::runtime_error(e.what());
    }
  }

 private:
  opencc::ConverterPtr converter_;
};

void make_files_absolute(nlohmann::json& node, const std::filesystem::path& folder) {
  if (node.is_object()) {
    for (auto& [key, value] : node.items()) {
      if (key == "file" && value.is_string()) {
        const auto file = path_from_utf8(value.get<std::string>());
        if (file.is_relative()) value = path_to_utf8(folder / file);
      } else {
        make_files_absolute(value, folder);
      }
    }
  } else if (node.is_array()) {
    for (auto& item : node) make_files_absolute(item, folder);
  }
}

// t2s.json is well under a kilobyte.
constexpr std::uintmax_t kMaxConfigBytes = 1 << 16;

}  // namespace

std::string with_absolute_dictionaries(std::string_view config_json, const std::filesystem::path& folder) {
  auto config = nlohmann::json::parse(config_json, nullptr, /*allow_exceptions=*/false);
  if (!config.is_object()) throw std::runtime_error("不是 JSON 对象");
  make_files_absolute(config, folder);
  return config.dump();
}

std::unique_ptr<TextConverter> make_opencc_converter(const std::filesystem::path& config) {
  try {
    if (!config.is_absolute()) throw std::runtime_error("不是绝对路径");
    const auto folder = config.parent_path();
    const auto json = with_absolute_dictionaries(read_file_bytes(config, kMaxConfigBytes), folder);
    // No search folders: each dictionary is tried at its absolute path only.
    opencc::Config loader;
    return std::make_unique<OpenccConverter>(loader.NewFromString(json, std::string()));
  } catch (const opencc::Exception& e) {
    throw std::runtime_error("无法创建繁简转换器（" + path_to_utf8(config) + "）：" + e.what());
  } catch (const std::exception& e) {
    throw std::runtime_error("无法创建繁简转换器（" + path_to_utf8(config) + "）：" + e.what());
  }
}

}  // namespace veltrane
