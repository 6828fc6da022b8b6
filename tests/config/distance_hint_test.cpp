// The distance entry's default and hint from the grid calibration's pitch.
#include <gtest/gtest.h>

#include "config/config_record.hpp"
#include "config/distance_hint.hpp"
#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

namespace veltrane {
namespace {

ScanConfig record(const char* json) { return ScanConfig::parse(json); }

TEST(DistanceHint, TheResolutionHintStandsOnlyWhereTheCalibratedPitchAgrees) {
  struct Case {
    const char* what;
    const char* json;
    std::optional<long long> pitch;
    std::string hint;
  };
  const std::string by_resolution = kDistanceHintByResolution;
  const Case cases[] = {
      {"no grid yet", R"({"grid": null})", std::nullopt, by_resolution},
      {"a grid of another shape", R"({"grid": {"p11": [0, 0]}})", std::nullopt, by_resolution},
      {"90 at 1080p", R"({"grid": {"rx": 1, "ry": 1, "rdx": 90, "rdy": 90}, "game_size": [1920, 1080]})", 90,
       by_resolution},
      {"91 at 1080p: two clicks' worth off", R"({"grid": {"rx": 1, "ry": 1, "rdx": 90, "rdy": 91}, "game_size": [1920, 1080]})",
       91, by_resolution},
      {"90, the game's size not kept", R"({"grid": {"rx": 1, "ry": 1, "rdx": 90, "rdy": 90}})", 90, by_resolution},
      {"140 at 1440p", R"({"grid": {"rx": 1, "ry": 1, "rdx": 140, "rdy": 140}, "game_size": [2560, 1440]})", 140,
       by_resolution},
      {"120 at 1440p", R"({"grid": {"rx": 1, "ry": 1, "rdx": 120, "rdy": 120}, "game_size": [2560, 1440]})", 120,
       "推荐 120（网格行距）"},
      {"60 at 720p", R"({"grid": {"rx": 1, "ry": 1, "rdx": 60, "rdy": 60}, "game_size": [1280, 720]})", 60,
       "推荐 60（网格行距）"},
      {"90 at 1440p", R"({"grid": {"rx": 1, "ry": 1, "rdx": 90, "rdy": 90}, "game_size": [2560, 1440]})", 90,
       "推荐 90（网格行距）"},
      {"picked upwards: the pitch's size", R"({"grid": {"rx": 1, "ry": 1, "rdx": 60, "rdy": -60.4}})", 60,
       "推荐 60（网格行距）"},
      {"a pitch of 0 is no distance", R"({"grid": {"rx": 1, "ry": 1, "rdx": 0, "rdy": 0}})", std::nullopt,
       by_resolution},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScanConfig r = record(c.json);
    EXPECT_EQ(calibrated_pitch(r), c.pitch);
    EXPECT_EQ(distance_hint(r), c.hint);
    EXPECT_EQ(default_distance_text(r), c.pitch ? std::to_string(*c.pitch) : std::string("90"));
  }
}

TEST(DistanceHint, TheEntryStartsAtThePitchWhenTheFileHasNoDistance) {
  const testing::ScratchFolder folder;
  struct Case {
    const char* json;
    const char* entry;
  };
  const Case cases[] = {
      {R"({"grid": {"rx": 1, "ry": 1, "rdx": 120, "rdy": 120}})", "120"},
      {R"({"grid": {"rx": 1, "ry": 1, "rdx": 120, "rdy": 120}, "scroll_pixel_dist": "140"})", "140"},
      {R"({"grid": null})", "90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    write_file_atomically(folder / "config.json", c.json);
    ConfigRecord config(folder / "config.json");
    config.load();
    config.make_live_texts();
    EXPECT_EQ(config.live_texts()->scroll_distance_text.get(), c.entry);
  }
}

}  // namespace
}  // namespace veltrane
