#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "config/config_store.hpp"
#include "util/files.hpp"

namespace veltrane {
namespace {
namespace fs = std::filesystem;

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("veltrane-config-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
    file_ = dir_ / "config.json";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(file_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  void write(const std::string& bytes) {
    std::ofstream out(file_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string read() const { return read_file_bytes(file_); }

  fs::path dir_;
  fs::path file_;
};

const char* const kDefaultsText =
    "{\r\n"
    "    \"roi\": null,\r\n"
    "    \"grid\": null,\r\n"
    "    \"lock\": null,\r\n"
    "    \"matrix_size\": null,\r\n"
    "    \"speed\": \"0.2\",\r\n"
    "    \"scroll_pixel_dist\": \"90\"\r\n"
    "}";

TEST_F(ConfigFileTest, MissingFileGivesDefaultsAndIsNotCreated) {
  const ScanConfig data = load_config(file_);
  EXPECT_EQ(config_file_text(data), kDefaultsText);
  EXPECT_EQ(config_status_text(data), "❌ 配置不全");
  EXPECT_EQ(initial_setting_text(data, "speed", "0.2"), "0.2");
  EXPECT_EQ(initial_setting_text(data, "scroll_pixel_dist", "90"), "90");
  EXPECT_FALSE(fs::exists(file_));

  // A folder of that name cannot be read either.
  fs::create_directory(file_);
  EXPECT_EQ(load_config(file_), default_config());
}

TEST_F(ConfigFileTest, UnusableFileGivesDefaultsAndStaysOnDiskUnchanged) {
  const std::string deep = std::string(kMaxConfigDepth, '[') + std::string(kMaxConfigDepth, ']');
  const std::string too_deep = std::string(kMaxConfigDepth + 1, '[') + std::string(kMaxConfigDepth + 1, ']');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"roi\": [1, 2, 3, 4]}"},
      {"invalid UTF-8 in a string", "{\"roi\": \"\xFF\"}"},
      {"overlong UTF-8", "{\"roi\": \"\xC0\xAF\"}"},
      {"encoded surrogate", "{\"roi\": \"\xED\xA0\x80\"}"},
      {"escaped lone surrogate", "{\"roi\": \"\\ud800\"}"},
      {"array", "[{\"roi\": null}]"},
      {"number", "3"},
      {"string", "\"roi\""},
      {"null", "null"},
      {"true", "true"},
      {"empty file", ""},
      {"white space only", " \r\n"},
      {"truncated", "{\"roi\": [1, 2"},
      {"trailing text", "{} {}"},
      {"comment", "{} // note"},
      {"single quotes", "{'roi': null}"},
      {"trailing comma", "{\"roi\": null,}"},
      {"NaN", "{\"speed\": NaN}"},
      {"real beyond double", "{\"speed\": 1e400}"},
      {"raw control character", "{\"speed\": \"0.\x01\"}"},
      {"nested too deep", "{\"x\": " + too_deep + "}"},
      // The JSON lexer takes NUL for the end of the text; what follows is
      // still part of the file.
      {"NUL and garbage after the object", std::string("{\"roi\": [1, 2, 3, 4]}\0garbage", 29)},
      {"NUL after the object", std::string("{\"roi\": null}\0", 14)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.bytes);
    const ScanConfig data = load_config(file_);
    EXPECT_EQ(config_file_text(data), kDefaultsText);
    EXPECT_EQ(read(), c.bytes);
  }
  // The deepest nesting still accepted reads and writes back.
  write("{\"x\": " + deep.substr(1, deep.size() - 2) + "}");
  const ScanConfig data = load_config(file_);
  ASSERT_TRUE(data.contains("x"));
  EXPECT_EQ(parse_config_text(config_file_text(data)), data);
}

TEST(ConfigRules, CompletenessNeedsFourMembersPresentAndNotNull) {
  const auto full = ScanConfig::parse(R"({"roi": [], "grid": {}, "lock": 0, "matrix_size": false})");
  EXPECT_TRUE(is_config_complete(full));
  EXPECT_EQ(config_status_text(full), "✅ 配置已就绪");
  for (const char* member : {"roi", "grid", "lock", "matrix_size"}) {
    SCOPED_TRACE(member);
    ScanConfig missing = full;
    missing.erase(member);
    EXPECT_FALSE(is_config_complete(missing));
    ScanConfig null_member = full;
    null_member[member] = nullptr;
    EXPECT_FALSE(is_config_complete(null_member));
    EXPECT_EQ(config_status_text(null_member), "❌ 配置不全");
  }
  EXPECT_FALSE(is_config_complete(default_config()));
  EXPECT_FALSE(is_config_complete(ScanConfig::array({full})));
}

TEST(ConfigRules, InitialSettingTextFromEveryKindOfValue) {
  const auto parsed = parse_config_text(
      R"({"s": " 0.3 ", "i": 90, "neg": -5, "r": 0.5, "tiny": 1e-05, "whole": 2.0,
          "n": null, "b": true, "a": [1, "二"], "big": 18446744073709551615,
          "huge": 123456789012345678901234, "huge_neg": -9223372036854775809})");
  ASSERT_TRUE(parsed.has_value());
  const ScanConfig& data = *parsed;
  const struct {
    const char* member;
    const char* text;
  } cases[] = {
      {"s", " 0.3 "},  {"i", "90"},     {"neg", "-5"},         {"r", "0.5"},
      {"tiny", "1e-05"}, {"whole", "2.0"}, {"n", ""},           {"b", "true"},
      {"a", "[1,\"二\"]"}, {"big", "18446744073709551615"}, {"huge", "123456789012345678901234"},
      {"huge_neg", "-9223372036854775809"}, {"absent", "fallback"},
  };
  for (const auto& c : cases) EXPECT_EQ(initial_setting_text(data, c.member, "fallback"), c.text) << c.member;
}

}  // namespace
}  // namespace veltrane
