// The folder of pictures of what went wrong: its bound, its names, and links.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "diagnostics/bundle.hpp"
#include "diagnostics/failure_store.hpp"
#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"
#include "util/utf8.hpp"

namespace veltrane {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;
using Clock = std::chrono::system_clock;

// A clock that moves on by `step` at every reading.
FailureStore::WallClock ticking(std::chrono::milliseconds step) {
  auto at = std::make_shared<Clock::time_point>(Clock::from_time_t(1'800'000'000));
  return [at, step] { return *at += step; };
}

BgrImage noise(int width, int height, int seed) {
  BgrImage image(height, width, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

std::vector<std::string> names(const std::vector<fs::path>& files) {
  std::vector<std::string> out;
  for (const fs::path& f : files) out.push_back(path_to_utf8(f.filename()));
  return out;
}

TEST(FailureStore, KeepsTheNewestWithinTheCountAndLeavesOtherFilesAlone) {
  ScratchFolder dir;
  fs::create_directories(dir / kDiagnosticsFolder);
  // The user's own files, one of them a PNG not of the store's naming.
  for (const char* foreign : {"notes.txt", "screenshot.png", "2026-01-01_x.png"}) {
    std::ofstream(dir / kDiagnosticsFolder / foreign) << "mine";
  }
  FailureStore store(dir.path(), {.max_pictures = 5, .max_bytes = 1u << 30}, {}, ticking(std::chrono::seconds(1)));
  std::vector<std::string> kept;
  for (int i = 0; i < 8; ++i) {
    const auto saved = store.keep(noise(40, 30, i), i, i % 5, "未读到词条");
    ASSERT_TRUE(saved) << i;
    kept.push_back(path_to_utf8(saved->filename()));
    EXPECT_EQ(failure_picture_line(*saved), "[系统] 出错画面已保存: diagnostics/" + kept.back());
  }
  EXPECT_EQ(names(failure_pictures_in(store.folder())), std::vector<std::string>(kept.end() - 5, kept.end()));
  for (const char* foreign : {"notes.txt", "screenshot.png", "2026-01-01_x.png"}) {
    EXPECT_TRUE(fs::exists(dir / kDiagnosticsFolder / foreign)) << foreign;
  }
}

TEST(FailureStore, KeepsTheNewestWithinTheBytesAndRefusesOneLargerThanAll) {
  ScratchFolder dir;
  std::vector<unsigned char> png;
  cv::imencode(".png", noise(100, 100, 1), png);  // noise does not compress: about 30 KB each
  const std::uintmax_t one = png.size();
  FailureStore store(dir.path(), {.max_pictures = 100, .max_bytes = one * 5 / 2}, {}, ticking(std::chrono::seconds(1)));
  std::vector<fs::path> saved;
  for (int i = 0; i < 4; ++i) saved.push_back(*store.keep(noise(100, 100, i), 0, i, "锁定未确认"));
  const std::vector<fs::path> left = failure_pictures_in(store.folder());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], saved[2]);
  EXPECT_EQ(left[1], saved[3]);
  std::uintmax_t total = 0;
  for (const fs::path& p : left) total += fs::file_size(p);
  EXPECT_LE(total, one * 5 / 2);

  // A picture larger than the whole bound is not kept, and removes nothing.
  EXPECT_FALSE(store.keep(noise(300, 300, 9), 0, 0, "太大"));
  EXPECT_EQ(failure_pictures_in(store.folder()), left);
}

TEST(FailureStore, NamesSayTimeCellAndReason) {
  const Clock::time_point when = Clock::from_time_t(1'800'000'000) + std::chrono::milliseconds(45);
  struct Case {
    long long row;
    int column;
    std::string reason;
    std::string tail;  // after "<date>-<time>-045_"
  };
  const Case cases[] = {
      {0, 2, "未读到词条", "1行3列_未读到词条.png"},
      {11, 4, "锁定未确认", "12行5列_锁定未确认.png"},
      {FailurePictures::kNoRow, FailurePictures::kNoColumn, "检查未通过", "检查_检查未通过.png"},
      {3, 0, "", "4行1列.png"},
      {0, 0, "a/b\\c:d*e?f\"g<h>i|j..\n", "1行1列_a_b_c_d_e_f_g_h_i_j___.png"},
  };
  for (const Case& c : cases) {
    const std::string name = failure_picture_name(when, c.row, c.column, c.reason);
    ASSERT_GE(name.size(), 20u) << name;
    EXPECT_EQ(name.substr(8, 1) + name.substr(15, 5), "--045_") << name;
    EXPECT_EQ(name.substr(20), c.tail) << name;
  }
  // A long reason is cut between characters, never inside one.
  const std::string long_name = failure_picture_name(when, 0, 0, std::string(30, 'x') + "未读到词条未读到词条");
  EXPECT_TRUE(is_valid_utf8(long_name)) << long_name;
  EXPECT_LE(long_name.size(), 20 + std::string("1行1列_").size() + 40 + 4);
}

TEST(FailureStore, PicturesOfTheSameMillisecondAreKeptSideBySide) {
  ScratchFolder dir;
  FailureStore store(dir.path(), {}, {}, [] { return Clock::from_time_t(1'800'000'000); });
  const auto first = store.keep(noise(10, 10, 1), 0, 0, "x");
  const auto second = store.keep(noise(10, 10, 2), 0, 0, "x");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(path_to_utf8(second->filename()).ends_with("_x_2.png"));
  EXPECT_EQ(failure_pictures_in(store.folder()).size(), 2u);
}

TEST(FailureStore, PartsAreCutFromTheCaptureAndPutSideBySide) {
  ScratchFolder dir;
  FailureStore store(dir.path());
  const BgrImage capture = noise(200, 100, 3);
  const ScreenRect parts[] = {{10, 20, 30, 40}, {150, 50, 80, 80} /* clamped to 50 × 50 */, {500, 500, 5, 5}};
  const auto saved = store.keep(capture, 0, 0, "parts", parts);
  ASSERT_TRUE(saved);
  // Through the bytes: OpenCV opens a narrow path, which on Windows is not UTF-8.
  const std::string png = read_file_bytes(*saved);
  const cv::Mat back = cv::imdecode(std::vector<unsigned char>(png.begin(), png.end()), cv::IMREAD_COLOR);
  ASSERT_EQ(back.cols, 30 + 4 + 50);
  ASSERT_EQ(back.rows, 50);
  EXPECT_EQ(cv::norm(back(cv::Rect(0, 0, 30, 40)), capture(cv::Rect(10, 20, 30, 40)), cv::NORM_INF), 0);
  EXPECT_EQ(cv::norm(back(cv::Rect(34, 0, 50, 50)), capture(cv::Rect(150, 50, 50, 50)), cv::NORM_INF), 0);
  // Nothing to show is no failure of the store.
  EXPECT_FALSE(store.keep(BgrImage(), 0, 0, "empty"));
}

#ifndef _WIN32
TEST(FailureStore, NeverWritesOrRemovesThroughALink) {
  ScratchFolder dir, outside;
  std::vector<std::string> failures;
  {
    // The folder itself a link to elsewhere: nothing is written there, and
    // the user hears of it once.
    fs::create_directory_symlink(outside.path(), dir / kDiagnosticsFolder);
    FailureStore store(dir.path(), {}, [&](const std::string& why) { failures.push_back(why); });
    EXPECT_FALSE(store.keep(noise(10, 10, 1), 0, 0, "x"));
    EXPECT_FALSE(store.keep(noise(10, 10, 2), 0, 1, "x"));
    store.note_preflight(std::vector<std::string>{"[检查] line"}, false);
    EXPECT_TRUE(fs::is_empty(outside.path()));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("符号链接"), std::string::npos) << failures[0];
    fs::remove(dir / kDiagnosticsFolder);
  }
  {
    // A link of the store's naming inside the folder, to a file elsewhere: it
    // is neither counted nor removed, and its target stays whole.
    fs::create_directories(dir / kDiagnosticsFolder);
    std::ofstream(outside / "precious.png") << "precious";
    fs::create_symlink(outside / "precious.png", dir / kDiagnosticsFolder / path_from_utf8("20000101-000000-000_1行1列_x.png"));
    FailureStore store(dir.path(), {.max_pictures = 1}, {}, ticking(std::chrono::seconds(1)));
    ASSERT_TRUE(store.keep(noise(10, 10, 1), 0, 0, "x"));
    ASSERT_TRUE(store.keep(noise(10, 10, 2), 0, 1, "x"));
    EXPECT_EQ(failure_pictures_in(store.folder()).size(), 1u);
    EXPECT_TRUE(fs::is_symlink(dir / kDiagnosticsFolder / path_from_utf8("20000101-000000-000_1行1列_x.png")));
    EXPECT_EQ(read_file_bytes(outside / "precious.png"), "precious");
  }
}
#endif

TEST(FailureStore, KeepsTheLastCheckBeforeTheFirstClickForTheBundle) {
  ScratchFolder dir;
  EXPECT_NE(last_preflight_text(dir.path()).find("还没有"), std::string::npos);
  FailureStore store(dir.path());
  store.note_preflight(std::vector<std::string>{"[检查] 截图方式: PrintWindow", "[停止] 扫描前检查未通过"}, false);
  store.note_preflight(std::vector<std::string>{"[检查] 截图方式: 屏幕像素"}, true);
  const std::string text = last_preflight_text(dir.path());
  EXPECT_NE(text.find("结果: 通过"), std::string::npos) << text;
  EXPECT_NE(text.find("屏幕像素"), std::string::npos) << text;
  EXPECT_EQ(text.find("PrintWindow"), std::string::npos) << "only the last check: " << text;
}

}  // namespace
}  // namespace veltrane
