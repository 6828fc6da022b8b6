// The settings table's checks, as the entries and the scan start apply them,
// and the rule that a text failing its check never reaches config.json.
#include "config/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "config/config_record.hpp"
#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

namespace veltrane {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Settings, SpeedIsASecondsCountFromZeroToTen) {
  struct Good {
    const char* text;
    double value;
  };
  const Good good[] = {{"0", 0},        {"0.2", 0.2},    {" 0.5 ", 0.5}, {"\t1\n", 1},   {"+2", 2},  {".5", 0.5},
                       {"5.", 5},       {"1e-1", 0.1},   {"10", 10},     {"-0", 0},      {"1e-400", 0},
                       {"\u30000.7\u3000", 0.7},
                       // As an input method types them: full-width digits and
                       // stops, the ideographic full stop.
                       {"０.２", 0.2}, {"０．２", 0.2}, {"0。2", 0.2}, {"＋１", 1}, {" ０.３ ", 0.3}};
  for (const Good& c : good) {
    const SettingCheck check = check_setting(kSpeedSetting, c.text);
    ASSERT_TRUE(check.ok()) << c.text << ": " << check.problem;
    EXPECT_DOUBLE_EQ(*check.value, c.value) << c.text;
    EXPECT_FALSE(check.from_empty);
    EXPECT_TRUE(check.problem.empty());
  }
  // Each of these clicked a cell before failing, or waited for ever.
  for (const char* bad : {"nan", "inf", "-inf", "Infinity", "1e308", "1e400", "-1", "-0.001", "10.001", "1e9", "abc",
                          " ", "0,5", ".", "1e", "--1", "0.2s", "1 2", "0x10", "+"}) {
    const SettingCheck check = check_setting(kSpeedSetting, bad);
    EXPECT_FALSE(check.ok()) << bad;
    // The entry, the text as typed, the range and a value that would do.
    EXPECT_TRUE(contains(check.problem, "速度")) << check.problem;
    EXPECT_TRUE(contains(check.problem, "0 到 10 秒")) << check.problem;
    EXPECT_TRUE(contains(check.problem, "0.2")) << check.problem;
    if (*bad != ' ') {
      EXPECT_TRUE(contains(check.problem, std::string("“") + bad + "”")) << check.problem;
    }
  }
  EXPECT_EQ(check_setting(kSpeedSetting, "-1").problem, "速度“-1”超出范围：须在 0 到 10 秒之间，请改为例如 0.2。");
  EXPECT_EQ(check_setting(kSpeedSetting, "abc").problem,
            "速度“abc”不是有效的数字：请填写 0 到 10 秒之间的数，例如 0.2。");
}

TEST(Settings, DistanceIsAWholeNumberOfPixelsFromOne) {
  for (const auto& [text, value] : std::initializer_list<std::pair<const char*, double>>{
           {"90", 90}, {" 140 ", 140}, {"+5", 5}, {"007", 7}, {"1", 1}, {"16384", 16384}, {"６０", 60}, {"\u3000６０ ", 60}}) {
    const SettingCheck check = check_setting(kDistanceSetting, text);
    ASSERT_TRUE(check.ok()) << text << ": " << check.problem;
    EXPECT_EQ(*check.value, value);
  }
  // 0 and negative distances made scans that never ended.
  for (const char* bad : {"0", "-60", "-0", "16385", "99999999999999999999", "90.5", "9e1", "abc", " ", "-", "1 0",
                          "６０。５", "－６０"}) {
    const SettingCheck check = check_setting(kDistanceSetting, bad);
    EXPECT_FALSE(check.ok()) << bad;
    EXPECT_TRUE(contains(check.problem, "翻页距离")) << check.problem;
    EXPECT_TRUE(contains(check.problem, "1 到 16384 像素")) << check.problem;
  }
  EXPECT_EQ(check_setting(kDistanceSetting, "90.5").problem,
            "翻页距离“90.5”不是整数：请填写 1 到 16384 像素之间的整数，例如 90。");

  EXPECT_TRUE(check_distance_in_window(720, 720).ok());
  const SettingCheck tall = check_distance_in_window(721, 720);
  EXPECT_FALSE(tall.ok());
  EXPECT_EQ(tall.problem, "翻页距离“721”超过游戏窗口的高度（720 像素）：请填写 1 到 720 像素之间的整数，例如 90。");
}

TEST(Settings, AnEmptyEntryStandsForItsStatedValue) {
  const SettingCheck speed = check_setting(kSpeedSetting, "");
  ASSERT_TRUE(speed.ok());
  EXPECT_DOUBLE_EQ(*speed.value, 0.3);
  EXPECT_TRUE(speed.from_empty);
  EXPECT_EQ(empty_setting_notice(kSpeedSetting), "速度一栏为空，按 0.3 秒计");
  const SettingCheck dist = check_setting(kDistanceSetting, "");
  ASSERT_TRUE(dist.ok());
  EXPECT_EQ(*dist.value, 200);
  EXPECT_EQ(empty_setting_notice(kDistanceSetting), "翻页距离一栏为空，按 200 像素计");
}

TEST(Settings, ASwitchIsTrueOrFalseAndASettingWithoutAnEmptyValueRefusesEmpty) {
  for (const Setting* on_off : {&kFastModeSetting, &kReadOnlySetting}) {
    SCOPED_TRACE(on_off->key);
    EXPECT_EQ(check_setting(*on_off, "true").value, 1.0);
    EXPECT_EQ(check_setting(*on_off, "false").value, 0.0);
    for (const char* bad : {"", "yes", "1", "True"}) EXPECT_FALSE(check_setting(*on_off, bad).ok()) << bad;
  }
  EXPECT_EQ(check_setting(kFastModeSetting, "").problem, "快速模式一栏为空：只能是 true 或 false。");
  EXPECT_EQ(check_setting(kReadOnlySetting, "").problem, "只读扫描一栏为空：只能是 true 或 false。");

  const Setting required{"wait", "等待", SettingKind::seconds, "1", nullptr, 0, 5, "秒", "1"};
  EXPECT_EQ(check_setting(required, "").problem, "等待一栏为空：请填写 0 到 5 秒之间的数，例如 1。");
}

TEST(Settings, ALongTextIsCutInTheMessageButNeverInsideACharacter) {
  const std::string pasted(30, 'x');
  const SettingCheck check = check_setting(kSpeedSetting, pasted + "速度速度速度");
  EXPECT_FALSE(check.ok());
  EXPECT_TRUE(contains(check.problem, "…”"));
  EXPECT_TRUE(contains(check.problem, pasted + "速度速…")) << check.problem;
}

// A calibration save with a text that fails its check keeps what the record
// held for that member (the file's value, or the last valid text saved).
TEST(Settings, InvalidTextsAreNeverSaved) {
  testing::ScratchFolder folder;
  const std::filesystem::path file = folder / "config.json";
  std::ofstream(file, std::ios::binary) << R"({"speed": "0.4", "scroll_pixel_dist": "abc", "keep": 1})";
  ConfigRecord record(file);
  record.load();
  record.make_live_texts();
  LiveSettings& live = *record.live_texts();
  EXPECT_EQ(live.scroll_distance_text.get(), "abc") << "the entry shows the stored text, to be mended";

  live.speed_text.set("1e9");
  record.save();
  EXPECT_EQ(record.data()["speed"], "0.4");
  EXPECT_EQ(record.data()["scroll_pixel_dist"], "abc") << "the file's text stays until a valid one replaces it";

  live.speed_text.set(" 0.5 ");
  live.scroll_distance_text.set("140");
  record.save();
  live.speed_text.set("nan");
  live.scroll_distance_text.set("-60");
  record.save();
  // Saved as read: the spaces around the speed gone.
  EXPECT_EQ(read_file_bytes(file),
            "{\r\n    \"speed\": \"0.5\",\r\n    \"scroll_pixel_dist\": \"140\",\r\n    \"keep\": 1\r\n}");

  // Full-width forms are saved plain.
  live.speed_text.set("０。２");
  live.scroll_distance_text.set("６０");
  record.save();
  EXPECT_EQ(record.data()["speed"], "0.2");
  EXPECT_EQ(record.data()["scroll_pixel_dist"], "60");
}

}  // namespace
}  // namespace veltrane
