// Capture of a 1920 × 1080 window to a BgrImage on X11, on an Xvfb of its
// own: per-call median and 90th percentile, and the colour conversion alone
// for comparison. BM_WholeAndAreasOnTheBoard sets a whole capture of the
// practice board beside the area captures of fast mode's watches.
//
//   bench_capture --benchmark_filter=BM_WholeAndAreasOnTheBoard
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_backend.hpp"
#include "tests/platform/x11_harness.hpp"
#ifdef VELTRANE_BOARD_EXE
#include "scan/panel_watch.hpp"
#include "tools/practice-board/board_model.hpp"
#endif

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
    auto origin = s.access->game_origin();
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

#ifdef VELTRANE_BOARD_EXE

// Processor time in milliseconds: this thread's, and the X server's (which
// copies the pixels for every capture), from its scheduler statistics.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
double process_cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e6;
}

// The wall and processor times of one kind of capture, per call.
struct Costs {
  std::vector<double> wall_ms;
  double own_cpu_ms = 0, server_cpu_ms = 0;
  void report(benchmark::State& state, const std::string& name) {
    if (wall_ms.empty()) return;
    std::sort(wall_ms.begin(), wall_ms.end());
    const double n = double(wall_ms.size());
    state.counters[name + "_ms"] = wall_ms[wall_ms.size() / 2];
    state.counters[name + "_p90_ms"] = wall_ms[std::min(wall_ms.size() - 1, wall_ms.size() * 9 / 10)];
    state.counters[name + "_cpu_ms"] = (own_cpu_ms + server_cpu_ms) / n;
    state.counters[name + "_server_ms"] = server_cpu_ms / n;
  }
};

// The practice board at 1920 × 1080 on an Xvfb of its own, calibrated as the
// board prints it. Each iteration takes a whole capture and then an area
// capture of each of fast mode's watches, one after the other, so that the
// machine's load falls on all of them alike: a cell's (its selection box, the
// OCR region and the lock icon), the lock's after its click (the icon and the
// OCR region) and the grid's after a drag (the visited rows). Printed per
// call: the median and 90th-percentile wall time, the processor time of this
// program and the X server together (_cpu_ms) and of the server alone.
void BM_WholeAndAreasOnTheBoard(benchmark::State& state) {
  constexpr int kWidth = 1920, kHeight = 1080;
  Xvfb server(kWidth, kHeight);
  veltrane::test::ChildProcess board(
      {VELTRANE_BOARD_EXE, "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight), "--pos", "0,0"},
      {"DISPLAY=" + server.name(), "QT_QPA_PLATFORM=xcb"});
  auto access = veltrane::x11::make_window_access(server.name());
  std::optional<veltrane::WindowHandle> handle;
  veltrane::BgrImage canvas;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (canvas.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handle = access->find_game_window();
    if (handle) canvas = access->capture_window(handle);
  }
  if (canvas.size() != cv::Size(kWidth, kHeight)) {
    state.SkipWithError("the board did not show");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const veltrane::ScanCalibration cal(board::calibration_json(board::geometry_for(kWidth, kHeight), 0, 0));
  const veltrane::ScreenRect panel = veltrane::region_box(cal.ocr_region());
  const veltrane::ScreenRect icon = veltrane::lock_box(cal.lock_x(), cal.lock_y());
  const veltrane::ScreenPoint centre = veltrane::cell_centre(cal.grid(), 2, 4);
  struct Watch {
    const char* name;
    std::vector<veltrane::ScreenRect> areas;
    Costs costs;
  };
  Watch watches[] = {
      {"cell", {veltrane::selection_box(cal.grid(), cal.cell_size(), centre), panel, icon}, {}},
      {"lock", {icon, panel}, {}},
      {"grid", {veltrane::grid_box(cal.grid(), cal.cell_size())}, {}},
  };
  Costs whole;
  const auto timed = [&](Costs& costs, auto&& capture) {
    const double own = thread_cpu_ms(), srv = process_cpu_ms(server.pid());
    const auto start = std::chrono::steady_clock::now();
    const bool ok = capture();
    const auto end = std::chrono::steady_clock::now();
    costs.wall_ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    costs.own_cpu_ms += thread_cpu_ms() - own;
    costs.server_cpu_ms += process_cpu_ms(server.pid()) - srv;
    return ok;
  };
  for (auto _ : state) {
    veltrane::BgrImage image;
    if (!timed(whole, [&] { return !(image = access->capture_window(handle)).empty(); })) {
      state.SkipWithError("capture failed");
      return;
    }
    benchmark::DoNotOptimize(image.data);
    for (Watch& w : watches) {
      if (!timed(w.costs, [&] { return access->capture_areas(handle, w.areas, canvas); })) {
        state.SkipWithError("area capture failed");
        return;
      }
    }
  }
  whole.report(state, "whole");
  for (Watch& w : watches) {
    w.costs.report(state, w.name);
    if (!w.costs.wall_ms.empty() && !whole.wall_ms.empty())
      state.counters[std::string(w.name) + "_share"] =
          w.costs.wall_ms[w.costs.wall_ms.size() / 2] / whole.wall_ms[whole.wall_ms.size() / 2];
  }
}
BENCHMARK(BM_WholeAndAreasOnTheBoard)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

}  // namespace

BENCHMARK_MAIN();
