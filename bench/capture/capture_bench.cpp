// Capture of a 1920 × 1080 window to a BgrImage on X11, on an Xvfb of its
// own: per-call median and 90th percentile, and the colour conversion alone
// for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "platform/x11/x11_backend.hpp"
#include "tests/platform/x11_harness.hpp"

// Xlib last: its macros clash with names above.
#include <X11/Xlib.h>

namespace {

using veltrane::test::TestWindow;
using veltrane::test::Xvfb;

struct Scene {
  Xvfb server{1920, 1080};
  TestWindow window{server, {.title = "Endfield", .x = 0, .y = 0, .width = 1920, .height = 1080}};
  std::unique_ptr<veltrane::WindowAccess> access = veltrane::x11::make_window_access(server.name());
};

Scene& scene() {
  static Scene s;
  return s;
}

void report_percentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p90_ms"] = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
}

void BM_CaptureWindow1920x1080(benchmark::State& state) {
  auto& s = scene();
  const auto handle = s.access->find_game_window();
  if (!handle) {
    state.SkipWithError("no test window");
    return;
  }
  // The first capture redirects the window, which costs a full copy once.
  s.access->capture_window(handle);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto image = s.access->capture_window(handle);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (image.cols != 1920 || image.rows != 1080) {
      state.SkipWithError("capture failed");
      return;
    }
    benchmark::DoNotOptimize(image.data);
  }
  report_percentiles(state, ms);
}
BENCHMARK(BM_CaptureWindow1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// The BGRA to BGR step alone, the part of a capture that is not the server's.
void BM_ConvertBgraToBgr1920x1080(benchmark::State& state) {
  cv::Mat bgra(1080, 1920, CV_8UC4, cv::Scalar(1, 2, 3, 0));
  cv::Mat bgr;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(bgr.data);
  }
  report_percentiles(state, ms);
}
BENCHMARK(BM_ConvertBgraToBgr1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

// The origin lookup that the scan makes at every gold cell, on a desktop of
// 100 other named top-level windows.
void BM_GetGameRectAmong100Windows(benchmark::State& state) {
  auto& s = scene();
  Display* d = XOpenDisplay(s.server.name().c_str());
  if (!d) {
    state.SkipWithError("no display");
    return;
  }
  for (int i = 0; i < 100; ++i) {
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), i, i, 50, 50, 0, 0, 0);
    XStoreName(d, w, ("window " + std::to_string(i)).c_str());
    XMapWindow(d, w);
  }
  XSync(d, False);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto origin = s.access->get_game_rect();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!origin) {
      state.SkipWithError("lookup failed");
      break;
    }
  }
  XCloseDisplay(d);  // its windows go with it
  report_percentiles(state, ms);
}
BENCHMARK(BM_GetGameRectAmong100Windows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
