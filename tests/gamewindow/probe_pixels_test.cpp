#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {
namespace fs = std::filesystem;

struct Result {
  int status;
  std::string out;
};

Result run_probe(const std::string& args) {
  const std::string command = std::string("'") + VELTRANE_PROBE + "' pixels " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, {}};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, pipe)) out += buf;
  const int raw = pclose(pipe);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

class ProbePixels : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("veltrane-probe-pixels-" + std::to_string(rd()));
    fs::create_directories(dir_);
    // Left: a gold cell centred on (50, 50), 40 x 40, gold in its lower half.
    // Right: a dark lock icon area around (200, 50), a bright one around (200, 150).
    cv::Mat shot(200, 300, CV_8UC3, cv::Scalar(60, 60, 60));
    shot(cv::Rect(30, 50, 40, 20)).setTo(cv::Scalar(0, 200, 255));
    shot(cv::Rect(150, 100, 100, 100)).setTo(cv::Scalar(255, 255, 255));
    image_ = (dir_ / "shot.png").string();
    ASSERT_TRUE(cv::imwrite(image_, shot));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  std::string image_;
};

TEST_F(ProbePixels, AnswersEachTestInTheOrderAsked) {
  const struct {
    std::string args;
    std::string out;
  } cases[] = {
      {"--cell 50,50,40,40", "gold\n"},
      {"--cell 50,20,40,40", "not gold\n"},
      {"--cell 400,50,40,40", "not gold\n"},
      {"--lock 200,50", "locked\n"},
      {"--lock 200.5,150", "not locked\n"},
      {"--lock 900,900", "not locked\n"},
      {"--lock 200,50 --cell 50,50,40,40 --lock 200,150", "locked\ngold\nnot locked\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_probe("'" + image_ + "' " + c.args);
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
}

TEST_F(ProbePixels, WritesThePreparedPanel) {
  const std::string out = (dir_ / "panel.png").string();
  const auto r = run_probe("'" + image_ + "' --panel 20,40,200,60 --out '" + out + "'");
  ASSERT_EQ(r.status, 0);
  const cv::Mat panel = cv::imread(out, cv::IMREAD_UNCHANGED);
  ASSERT_EQ(panel.type(), CV_8UC3);
  EXPECT_EQ(panel.size(), cv::Size(300, 90));
  const auto corner = panel.at<cv::Vec3b>(0, 0);
  EXPECT_EQ(corner, cv::Vec3b(60, 60, 60));

  // A region wholly outside the image fails and writes nothing.
  const std::string nothing = (dir_ / "nothing.png").string();
  EXPECT_EQ(run_probe("'" + image_ + "' --panel 400,0,50,50 --out '" + nothing + "'").status, 1);
  EXPECT_FALSE(fs::exists(nothing));
}

TEST_F(ProbePixels, RejectsWrongArguments) {
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"", 2},
      {"'" + image_ + "'", 2},
      {"'" + image_ + "' --cell 1,2,3", 2},
      {"'" + image_ + "' --cell 1.5,2,3,4", 2},
      {"'" + image_ + "' --cell 1,2,3,4,", 2},
      {"'" + image_ + "' --lock '1;2'", 2},
      {"'" + image_ + "' --lock nan,2", 2},
      {"'" + image_ + "' --panel 1,2,3,4", 2},
      {"'" + image_ + "' --out x.png", 2},
      {"'" + image_ + "' --bogus", 2},
      {"'" + (dir_ / "missing.png").string() + "' --lock 1,2", 1},
      {"'" + (dir_ / "panel.txt").string() + "' --lock 1,2", 1},
  };
  for (const auto& c : cases) {
    const auto r = run_probe(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }
}

}  // namespace
