// The record's owner: saving in the program's layout with the live texts,
// members replaced in place or appended, listeners told after a save and
// never after a failed one.
#include "config/config_record.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

namespace veltrane {
namespace {
namespace fs = std::filesystem;

class ConfigRecordTest : public ::testing::Test {
 protected:
  void write(const std::string& bytes) { std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes; }
  std::string read() const { return read_file_bytes(file_); }

  testing::ScratchFolder folder_;
  fs::path file_ = folder_ / "config.json";
};

TEST_F(ConfigRecordTest, SavedLayoutMatchesPythonFixturesByteForByte) {
  const fs::path fixtures = VELTRANE_CONFIG_FIXTURES;
  const auto manifest = nlohmann::json::parse(read_file_bytes(fixtures / "cases.json"));
  ASSERT_FALSE(manifest.empty());
  for (const auto& c : manifest) {
    const std::string name = c.at("name");
    SCOPED_TRACE(name);
    write(read_file_bytes(fixtures / (name + ".input.json")));
    ConfigRecord record(file_);
    record.load();
    int saved = 0;
    record.on_saved([&] { ++saved; });
    if (!c.at("speed").is_null()) {
      record.make_live_texts();
      record.live_texts()->speed_text.set(c.at("speed").get<std::string>());
      record.live_texts()->scroll_distance_text.set(c.at("dist").get<std::string>());
    }
    record.save();
    EXPECT_EQ(read(), read_file_bytes(fixtures / (name + ".expected.json")));
    EXPECT_EQ(saved, 1);
  }
}

TEST_F(ConfigRecordTest, EmptyRecordGainsMembersInCalibrationOrder) {
  write("{}");
  ConfigRecord record(file_);
  record.load();
  EXPECT_EQ(record.data(), ScanConfig::object());  // no merge with the defaults
  record.make_live_texts();
  LiveSettings& live = *record.live_texts();
  EXPECT_EQ(live.speed_text.get(), "0.2");
  EXPECT_EQ(live.scroll_distance_text.get(), "90");

  record.replace("matrix_size", {75, 81});
  record.save();
  EXPECT_EQ(read(),
            "{\r\n    \"matrix_size\": [\r\n        75,\r\n        81\r\n    ],\r\n"
            "    \"speed\": \"0.2\",\r\n    \"scroll_pixel_dist\": \"90\"\r\n}");

  live.speed_text.set("0.35");
  record.replace("roi", {1, 2, 3, 4});
  record.replace("matrix_size", {80, 90});  // replaced in place
  record.save();
  EXPECT_EQ(read(),
            "{\r\n    \"matrix_size\": [\r\n        80,\r\n        90\r\n    ],\r\n"
            "    \"speed\": \"0.35\",\r\n    \"scroll_pixel_dist\": \"90\",\r\n"
            "    \"roi\": [\r\n        1,\r\n        2,\r\n        3,\r\n        4\r\n    ]\r\n}");
  EXPECT_EQ(load_config(file_), record.data());
}

TEST_F(ConfigRecordTest, StoredNumberAndNullBecomeTextsAtTheNextSave) {
  write("{\"speed\": 0.5, \"scroll_pixel_dist\": null, \"keep\": 1e-05}");
  ConfigRecord record(file_);
  record.load();
  record.make_live_texts();
  EXPECT_EQ(record.live_texts()->speed_text.get(), "0.5");
  EXPECT_EQ(record.live_texts()->scroll_distance_text.get(), "");
  record.save();
  EXPECT_EQ(read(), "{\r\n    \"speed\": \"0.5\",\r\n    \"scroll_pixel_dist\": \"\",\r\n    \"keep\": 1e-05\r\n}");
}

// The switches (fast mode, read-only scan) are a JSON true or false; a file
// that never had one on keeps its members, one that had it keeps it when it
// is turned off again. Each switch is stored under its own member.
TEST_F(ConfigRecordTest, SwitchesAreStoredAsBooleansOnceTurnedOn) {
  const std::pair<LiveText LiveSettings::*, const char*> switches[] = {{&LiveSettings::fast_mode, "fast_mode"},
                                                                       {&LiveSettings::read_only, "read_only"}};
  for (const auto& [text, key] : switches) {
    SCOPED_TRACE(key);
    write("{\"speed\": \"0.2\"}");
    ConfigRecord record(file_);
    record.load();
    record.make_live_texts();
    EXPECT_EQ(((*record.live_texts()).*text).get(), "false");
    record.save();
    const std::string head = "{\r\n    \"speed\": \"0.2\",\r\n    \"scroll_pixel_dist\": \"90\"";
    EXPECT_EQ(read(), head + "\r\n}");
    ((*record.live_texts()).*text).set("true");
    record.save();
    EXPECT_EQ(read(), head + ",\r\n    \"" + key + "\": true\r\n}");

    ConfigRecord again(file_);
    again.load();
    again.make_live_texts();
    EXPECT_EQ(((*again.live_texts()).*text).get(), "true");
    EXPECT_EQ(again.live_texts()->fast_mode.get(), std::string(key) == "fast_mode" ? "true" : "false");
    EXPECT_EQ(again.live_texts()->read_only.get(), std::string(key) == "read_only" ? "true" : "false");
    ((*again.live_texts()).*text).set("false");
    again.save();
    EXPECT_EQ(read(), head + ",\r\n    \"" + key + "\": false\r\n}");
  }
}

TEST_F(ConfigRecordTest, WriteFailureReachesCallerAndLeavesFileAndListeners) {
  write("{\"roi\": null, \"speed\": \"0.2\"}");
  const std::string before = read();
  ConfigRecord record(file_);
  record.load();
  record.make_live_texts();
  record.replace("roi", {1, 2, 3, 4});
  record.live_texts()->speed_text.set("0.9");
  record.live_texts()->scroll_distance_text.set("120");
  bool refreshed = false;
  record.on_saved([&] { refreshed = true; });

  fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_THROW(record.save(), std::runtime_error);
  EXPECT_FALSE(refreshed);
  EXPECT_EQ(read(), before);
  EXPECT_EQ(record.data()["roi"], ScanConfig({1, 2, 3, 4}));
  EXPECT_EQ(record.data()["speed"], "0.9");
  EXPECT_EQ(record.data()["scroll_pixel_dist"], "120");

  // A folder that does not exist: nothing is created.
  ConfigRecord nowhere(folder_ / "missing" / "config.json");
  nowhere.on_saved([&] { refreshed = true; });
  EXPECT_THROW(nowhere.save(), std::runtime_error);
  EXPECT_FALSE(refreshed);
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

}  // namespace
}  // namespace veltrane
