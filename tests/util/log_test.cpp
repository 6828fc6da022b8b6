#include "util/log.hpp"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace veltrane;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("veltrane-log-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    file_ = dir_ / "veltrane.log";
  }
  void TearDown() override {
    log::close_file();
    log::set_level(log::Level::info);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path file_;
};

TEST_F(LogFileTest, LinesBelowTheLevelAreDroppedAndTheRestCarryLevelAndComponent) {
  ASSERT_TRUE(log::open_file(file_));
  log::debug("capture", "hidden");
  log::warning("capture", "窗口已关闭");
  log::set_level(log::Level::error);
  log::warning("capture", "also hidden");
  log::error("mouse", "SendInput 失败");
  const std::string text = slurp(file_);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("warning capture: 窗口已关闭\n"), std::string::npos);
  EXPECT_NE(text.find("error mouse: SendInput 失败\n"), std::string::npos);
}

TEST_F(LogFileTest, TheFileNeverGrowsFarBeyondItsBoundAndKeepsOneOlderFile) {
  const std::uintmax_t bound = 4096;
  {
    std::ofstream earlier(file_, std::ios::binary);
    earlier << std::string(5000, 'x') << '\n';  // a file already over the bound is moved aside at once
  }
  ASSERT_TRUE(log::open_file(file_, bound));
  for (int i = 0; i < 500; ++i) log::info("test", "line " + std::to_string(i));
  EXPECT_LE(fs::file_size(file_), bound);
  fs::path older = file_;
  older += ".1";
  ASSERT_TRUE(fs::exists(older));
  EXPECT_LE(fs::file_size(older), bound);
  EXPECT_NE(slurp(file_).find("line 499\n"), std::string::npos);
}

TEST_F(LogFileTest, LinesFromManyThreadsStayWhole) {
  ASSERT_TRUE(log::open_file(file_));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) log::info("t" + std::to_string(t), std::string(40, static_cast<char>('a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(slurp(file_));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    const auto colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    const std::string body = line.substr(colon + 2);
    ASSERT_EQ(body.size(), 40u) << line;
    EXPECT_EQ(body, std::string(40, body[0])) << line;
  }
  EXPECT_EQ(count, 800);
}

TEST_F(LogFileTest, AFolderInTheFilesPlaceIsReportedAndLoggingGoesOn) {
  fs::create_directories(file_);
  EXPECT_FALSE(log::open_file(file_));
  log::error("test", "still fine");  // must neither throw nor crash
}

}  // namespace
