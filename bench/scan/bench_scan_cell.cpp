// What one gold cell costs the scan in compute, on top of its waits, on a
// 1920x1080 capture with a 200-weapon table:
//  - BM_GoldCellExceptOcr: the real scan loop over five rows of gold cells,
//    with every wait and mouse event free and the OCR answering at once with
//    the panel's true lines; per gold cell it includes its share of the row
//    capture and gold tests, its own capture, the panel preparation, the
//    normalised log text and matching against all 200 weapons.
//  - BM_Capture, BM_RowGoldTests, BM_PanelAndLock, BM_Match200 and
//    BM_CleanText: the parts of it alone.
//  - BM_Ocr: the OCR engine on the prepared panel, 4 threads.
// Figures are medians over five repetitions.
//
//   bench_scan_cell [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "config/calibration_layout.hpp"
#include "gamewindow/pixels.hpp"
#include "ocr/ocr_engine.hpp"
#include "recognition/matcher.hpp"
#include "recognition/normalizer.hpp"
#include "scan/scan_loop.hpp"

namespace veltrane {
namespace {

constexpr int kRows = 5;
constexpr int kGoldCells = kRows * 9;

struct Scene {
  BgrImage capture;  // 1920x1080: five rows of gold cells, the panel, an open lock
  ScanConfig data;
  std::vector<std::string> lines;  // the panel's true text lines
  WeaponTable table;               // 200 weapons
};

const Scene& scene() {
  static const Scene s = [] {
    Scene sc;
    const std::string dir = VELTRANE_BENCH_CORPUS_DIR;
    std::ifstream in(dir + "/corpus.json");
    if (!in) throw std::runtime_error("corpus missing: " + dir);
    const auto corpus = nlohmann::json::parse(in);
    const auto& panel_entry = corpus["panels"][0];
    for (const auto& line : panel_entry["lines"]) sc.lines.push_back(line.get<std::string>());
    const BgrImage panel = cv::imread(dir + "/" + panel_entry["file"].get<std::string>(), cv::IMREAD_COLOR);
    if (panel.empty()) throw std::runtime_error("panel image missing");

    sc.capture = BgrImage(1080, 1920, CV_8UC3, cv::Scalar(35, 30, 28));
    const int rx = 160, ry = 200, pitch = 130, cell = 118;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < 9; ++c) {
        cv::rectangle(sc.capture, cv::Rect(rx + c * pitch - cell / 2, ry + r * pitch - cell / 2, cell, cell),
                      cv::Scalar(0, 200, 250), cv::FILLED);
      }
    }
    const cv::Rect roi(1300, 240, std::min(panel.cols, 600), std::min(panel.rows, 800));
    panel(cv::Rect(0, 0, roi.width, roi.height)).copyTo(sc.capture(roi));
    cv::rectangle(sc.capture, cv::Rect(1780, 130, 40, 40), cv::Scalar(255, 255, 255), cv::FILLED);

    sc.data = ScanConfig::object();
    // No game_size: the bench's window reports no size to compare it with.
    namespace member = calibration_member;
    sc.data[member::kOcrRegion] = ocr_region_json(roi.x, roi.y, roi.width, roi.height);
    sc.data[member::kGrid] = grid_json(
        {.p11_x = rx, .p11_y = ry, .p12_x = rx + pitch, .p12_y = ry, .rx = rx, .ry = ry, .rdx = pitch, .rdy = pitch});
    sc.data[member::kLock] = lock_json(1800, 150);
    sc.data[member::kCellSize] = size_json(cell, cell);

    // The corpus's weapons, then combinations of its attributes up to 200.
    std::vector<std::string> attributes;
    for (const auto& w : corpus["weapons"]) {
      sc.table.push_back({w[0].get<std::string>(), "6星", w[1].get<std::string>(), w[2].get<std::string>(),
                          w[3].get<std::string>()});
      for (int i = 1; i <= 3; ++i) {
        auto a = w[i].get<std::string>();
        if (std::find(attributes.begin(), attributes.end(), a) == attributes.end()) attributes.push_back(a);
      }
    }
    const std::size_t n = attributes.size();
    for (std::size_t i = 0; sc.table.size() < 200; ++i) {
      sc.table.push_back({"武器" + std::to_string(i), "5星", attributes[i % n], attributes[(i / n + 1 + i) % n],
                          attributes[(i * 7 + 3) % n]});
    }
    return sc;
  }();
  return s;
}

// Waits and mouse events cost nothing here.
struct FreeClock : Clock {
  void sleep(double) override {}
  double now() override { return 0; }
};
struct FreeMouse : MouseInjector {
  void move_to(int, int) override {}
  void move_by(int, int) override {}
  void press_left() override {}
  void release_left() override {}
};
// Every capture is a fresh copy of the scene, as a real capture is a new frame.
struct StillWindow : WindowAccess {
  std::optional<WindowHandle> find_game_window() override { return WindowHandle{1}; }
  std::optional<ScreenPoint> game_origin() override { return ScreenPoint{0, 0}; }
  BgrImage capture_window(std::optional<WindowHandle>) override {
    if (++captures > kRows + kGoldCells) return {};  // ends the scan after the five rows
    return scene().capture.clone();
  }
  int captures = 0;
};
struct TrueTextOcr : OcrEngine {
  std::vector<OcrLine> recognize(const BgrImage&) override {
    std::vector<OcrLine> out;
    for (auto& l : scene().lines) out.push_back({l});
    return out;
  }
};
struct NullSink : LogSink {
  void post_log(const std::string&, LogTag) override {}
  void add_to_lock_list(const std::vector<WeaponRecord>&, const std::string&) override { ++entries; }
  void return_start_button() override {}
  int entries = 0;
};

TextNormalizer& normalizer() {
  static TextNormalizer n(TextConverter::create());
  return n;
}

void BM_GoldCellExceptOcr(benchmark::State& state) {
  const Scene& sc = scene();
  auto clock = std::make_shared<FreeClock>();
  auto injector = std::make_shared<FreeMouse>();
  auto ocr = std::make_shared<TrueTextOcr>();
  auto settings = std::make_shared<LiveSettings>();
  settings->speed_text.set("0.2");
  settings->scroll_distance_text.set("90");
  auto weapons = std::make_shared<WeaponTableStore>(sc.table);
  // The process-wide normaliser, shared without being owned.
  const std::shared_ptr<TextNormalizer> shared_normalizer(std::shared_ptr<void>(), &normalizer());
  const ScanCalibration calibration(sc.data);
  int entries = 0;
  for (auto _ : state) {
    auto sink = std::make_shared<NullSink>();
    RunFlag running;
    running.set();
    run_task(calibration,
             ScanServices{.window = std::make_shared<StillWindow>(),
                          .mouse = injector,
                          .clock = clock,
                          .ocr = ocr,
                          .normalizer = shared_normalizer,
                          .sink = sink,
                          .settings = settings,
                          .gold_check_off = std::make_shared<std::atomic<bool>>(false),
                          .weapon_table = weapons},
             running);
    entries = sink->entries;
  }
  if (entries != kGoldCells) state.SkipWithError("the scan did not open every gold cell");
  state.counters["per_gold_cell"] =
      benchmark::Counter(kGoldCells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Single-threaded: its CPU time is what it costs on an idle machine, and
// stays meaningful on a busy one.
BENCHMARK(BM_GoldCellExceptOcr)->Unit(benchmark::kMillisecond);

// The parts of a gold cell: its capture, its share of the row's capture and
// gold tests, the panel preparation and the lock test.
void BM_Capture(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(scene().capture.clone());
}
BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond);

void BM_RowGoldTests(benchmark::State& state) {
  const Scene& sc = scene();
  const ScanCalibration cal(sc.data);
  int gold = 0;
  for (auto _ : state) {
    gold = 0;
    for (int c = 0; c < 9; ++c) {
      const ScreenPoint centre = cell_centre(cal.grid(), 0, c);
      gold += is_gold(crop_cell(sc.capture, centre.x, centre.y, cal.cell_size())) ? 1 : 0;
    }
  }
  if (gold != 9) state.SkipWithError("cells not gold");
}
BENCHMARK(BM_RowGoldTests)->Unit(benchmark::kMillisecond);

void BM_PanelAndLock(benchmark::State& state) {
  const Scene& sc = scene();
  const ScanCalibration cal(sc.data);
  for (auto _ : state) {
    benchmark::DoNotOptimize(prepare_panel_grey(sc.capture, cal.ocr_region()));
    benchmark::DoNotOptimize(is_already_locked(sc.capture, cal.lock_x(), cal.lock_y()));
  }
}
BENCHMARK(BM_PanelAndLock)->Unit(benchmark::kMillisecond);

std::string joined_lines() {
  std::string joined;
  for (auto& l : scene().lines) joined += (joined.empty() ? "" : "，") + l;
  return joined;
}

// As the scan matches: the table prepared at the first cell, then each
// panel's lines normalised once.
void BM_Match200(benchmark::State& state) {
  const std::vector<std::string_view> lines(scene().lines.begin(), scene().lines.end());
  const auto table = std::make_shared<const WeaponTable>(scene().table);
  WeaponMatcher matcher(normalizer());
  std::size_t fits = matcher.matches(table, lines).size();
  for (auto _ : state) fits = matcher.matches(table, lines).size();
  state.counters["fits"] = static_cast<double>(fits);
}
BENCHMARK(BM_Match200)->Unit(benchmark::kMillisecond);

void BM_CleanText(benchmark::State& state) {
  const std::string joined = joined_lines();
  for (auto _ : state) benchmark::DoNotOptimize(normalizer().clean_text(joined));
}
BENCHMARK(BM_CleanText)->Unit(benchmark::kMicrosecond);

void BM_Ocr(benchmark::State& state) {
  static std::unique_ptr<OcrEngine> engine;
  if (!engine) {
    try {
      engine = make_ocr_engine(VELTRANE_BENCH_MODEL_DIR, OcrOptions{4});
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  const Scene& sc = scene();
  const GreyImage prepared = prepare_panel_grey(sc.capture, ScanCalibration(sc.data).ocr_region());
  std::size_t lines = 0;
  for (auto _ : state) lines = engine->recognize_grey(prepared).size();
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_Ocr)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veltrane

// Medians over five repetitions unless the command line says otherwise.
int main(int argc, char** argv) {
  std::vector<char*> args{argv[0]};
  std::string reps = "--benchmark_repetitions=5", aggregates = "--benchmark_report_aggregates_only=true";
  args.push_back(reps.data());
  args.push_back(aggregates.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
