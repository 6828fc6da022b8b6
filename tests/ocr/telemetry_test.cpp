// ONNX Runtime's Linux build collects usage telemetry (a device id and an
// event store under ~/.cache/Microsoft, a /tmp/mat-debug-PID.log, uploads to
// Microsoft) unless told not to before it starts. Making our engine must leave
// none of it behind. A program of its own, so that the runtime starts here.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ocr/ocr_engine.hpp"

namespace veltrane {
namespace {

TEST(OcrRuntime, CollectsNoTelemetry) {
  const auto home = std::filesystem::temp_directory_path() / ("veltrane-ocr-home-" + std::to_string(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  unsetenv("ORT_DISABLE_TELEMETRY");

  auto engine = make_ocr_engine(VELTRANE_TEST_MODEL_DIR);
  EXPECT_TRUE(engine->recognize(BgrImage(60, 200, CV_8UC3, cv::Scalar(30, 30, 30))).empty());
  engine.reset();

  EXPECT_FALSE(std::filesystem::exists(home / ".cache" / "Microsoft"));
  const auto debug_log = std::filesystem::temp_directory_path() / ("mat-debug-" + std::to_string(getpid()) + ".log");
  EXPECT_FALSE(std::filesystem::exists(debug_log)) << debug_log;
  std::filesystem::remove(debug_log);
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace veltrane
