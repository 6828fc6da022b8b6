#pragma once
// OpenCC's converter made from a config file named by its absolute path, with
// every dictionary the config names opened by its absolute path in the
// config's folder. Given a bare name, OpenCC looks for the config and for each
// dictionary in the working folder first: a file planted there would change or
// break the conversion.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "recognition/normalizer.hpp"

namespace veltrane {

// The config's JSON with every relative "file" member made an absolute path
// in folder. Throws std::runtime_error when the text is not a JSON object.
std::string with_absolute_dictionaries(std::string_view config_json, const std::filesystem::path& folder);

// Throws std::runtime_error with the path and OpenCC's reason on failure.
std::unique_ptr<TextConverter> make_opencc_converter(const std::filesystem::path& config);

}  // namespace veltrane
