// How close a real scan comes to its timeline: the scan loop with the real X11
// backend, OCR engine and clock against the practice board under Xvfb, at
// speed 0.2. Prints the wall time, the floor that the fixed waits add up to
// for the cells the scan went through, their ratio, and the share of OCR.
// BM_FastVsFixed scans one board that answers within 30 ms in both modes, one
// after the other, and prints fast mode's time as a share of the fixed
// mode's, its gold cells a second, the processor time per wall second (all
// of it, and while watching the game between a click and the read) and what
// the captures while watching cost. The X server's time for the captures is
// not in the program's processor time.
//
//   bench_scan_timeline --benchmark_filter='BM_ScanTimeline/6'
//   bench_scan_timeline --benchmark_filter='BM_FastVsFixed'
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "ocr/ocr_engine.hpp"
#include "platform/steady_clock.hpp"
#include "platform/x11/x11_backend.hpp"
#include "recognition/normalizer.hpp"
#include "scan/scan_loop.hpp"
#include "tests/e2e/harness.hpp"
#include "tools/practice-board/board_model.hpp"
#include "util/files.hpp"

namespace {

using namespace std::chrono_literals;
using veltrane::WeaponRecord;

constexpr double kSpeed = 0.2;
constexpr int kWidth = 1920, kHeight = 1080;

// Times every recognition.
class TimedOcr : public veltrane::OcrEngine {
 public:
  explicit TimedOcr(std::unique_ptr<veltrane::OcrEngine> inner) : inner_(std::move(inner)) {}
  std::vector<veltrane::OcrLine> recognize(const veltrane::BgrImage& image) override {
    const auto t0 = std::chrono::steady_clock::now();
    auto lines = inner_->recognize(image);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++calls;
    return lines;
  }
  double seconds = 0;
  int calls = 0;

 private:
  std::unique_ptr<veltrane::OcrEngine> inner_;
};

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Times every capture of a few areas, as fast mode watches the game, and the
// processor time of the whole program while it watches: from one capture to
// the next when they follow within a few polls and no recognition came
// between them (a cell's watching, the lock's and the grid's after a drag).
class TimedWindow : public veltrane::WindowAccess {
 public:
  TimedWindow(std::shared_ptr<veltrane::WindowAccess> inner, const TimedOcr& ocr)
      : inner_(std::move(inner)), ocr_(ocr) {}
  std::optional<veltrane::WindowHandle> find_game_window() override { return inner_->find_game_window(); }
  std::optional<veltrane::ScreenPoint> game_origin() override { return inner_->game_origin(); }
  veltrane::BgrImage capture_window(std::optional<veltrane::WindowHandle> w) override {
    return inner_->capture_window(w);
  }
  bool capture_areas(std::optional<veltrane::WindowHandle> w, const std::vector<veltrane::ScreenRect>& areas,
                     veltrane::BgrImage& canvas) override {
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = inner_->capture_areas(w, areas, canvas);
    const auto t1 = std::chrono::steady_clock::now();
    seconds += std::chrono::duration<double>(t1 - t0).count();
    ++calls;
    const double cpu = process_cpu_seconds();
    const double gap = std::chrono::duration<double>(t1 - last_).count();
    if (calls > 1 && gap < kPollGap && ocr_.calls == ocr_calls_) {
      watching_wall += gap;
      watching_cpu += cpu - last_cpu_;
    }
    last_ = t1;
    last_cpu_ = cpu;
    ocr_calls_ = ocr_.calls;
    return ok;
  }
  veltrane::GameWindowFacts facts(veltrane::WindowHandle w) override { return inner_->facts(w); }
  double seconds = 0;
  long calls = 0;
  double watching_wall = 0, watching_cpu = 0;

 private:
  static constexpr double kPollGap = 0.05;
  std::shared_ptr<veltrane::WindowAccess> inner_;
  const TimedOcr& ocr_;
  std::chrono::steady_clock::time_point last_{};
  double last_cpu_ = 0;
  int ocr_calls_ = 0;
};

class QuietSink : public veltrane::LogSink {
 public:
  void post_log(const std::string& text, veltrane::LogTag) override {
    std::lock_guard lock(mutex_);
    if (text.rfind("[异常]", 0) == 0 || text.rfind("[错误]", 0) == 0) failures.push_back(text);
  }
  void add_to_lock_list(const std::vector<WeaponRecord>&, const std::string&) override {}
  void return_start_button() override {}
  std::vector<std::string> failures;

 private:
  std::mutex mutex_;
};

// `rows` full rows of gold items, a third of them fitting (one in four of
// those locked already), then a row of other rarities where the scan ends.
std::vector<board::Item> realistic_inventory(int rows) {
  std::vector<board::Item> items;
  for (int i = 0; i < rows * 9; ++i) {
    board::Item item;
    switch (i % 3) {
      case 0:
        item.lines = {"攻击力提升 +15%", "暴击率提升 +8%", "物理伤害提升 +12%"};
        item.locked = i % 12 == 0;
        break;
      case 1: item.lines = {"敏捷提升 +20", "寒冷伤害提升 +9%", "意志提升 +18"}; break;
      default: item.lines = {"生命值提升 +300", "灼热伤害提升 +10%", "力量提升 +25"}; break;
    }
    items.push_back(item);
  }
  const board::Rarity rest[] = {board::Rarity::purple, board::Rarity::blue, board::Rarity::green};
  for (int i = 0; i < 9; ++i) {
    board::Item item;
    item.rarity = rest[i % 3];
    item.lines = {"攻击力提升 +5%"};
    items.push_back(item);
  }
  return items;
}

void BM_ScanTimeline(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  e2e::XSession x(kWidth, kHeight);
  e2e::TempDir dir;
  const auto items = realistic_inventory(rows);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& item : items)
    list.push_back({{"rarity", board::rarity_name(item.rarity)}, {"lines", item.lines}, {"locked", item.locked}});
  veltrane::write_file_atomically(dir.path() / "inventory.json", nlohmann::json{{"items", list}}.dump());

  const auto geometry = board::geometry_for(kWidth, kHeight);
  auto ocr = std::make_shared<TimedOcr>(veltrane::make_ocr_engine(veltrane::default_ocr_model_dir(), {4}));
  auto normalizer = std::make_shared<veltrane::TextNormalizer>(veltrane::TextConverter::create());
  auto weapons = std::make_shared<const veltrane::WeaponTableStore>(veltrane::WeaponTable{
      WeaponRecord{"破晓", "6星", "攻击力提升", "暴击率提升", "物理伤害提升"},
      WeaponRecord{"长夜", "5星", "生命值提升", "治疗效率提升", ""}});

  for (auto _ : state) {
    state.PauseTiming();
    const auto state_file = dir.path() / "state.json";
    std::filesystem::remove(state_file);
    e2e::Child board({e2e::board_exe().string(), "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                      "--pos", "0,0", "--inventory", (dir.path() / "inventory.json").string(), "--state",
                      state_file.string()},
                     x.env(), dir.path(), dir.path() / "board.log");
    if (!e2e::wait_until([&] { return e2e::read_state(state_file).has_value(); }, 15s) ||
        !x.find_window("Endfield")) {
      state.SkipWithError("the board did not start");
      return;
    }
    std::this_thread::sleep_for(300ms);

    auto sink = std::make_shared<QuietSink>();
    auto settings = std::make_shared<veltrane::LiveSettings>();
    settings->speed_text.set("0.2");
    settings->scroll_distance_text.set(std::to_string(geometry.pitch));
    const veltrane::ScanServices services{.window = veltrane::x11::make_window_access(x.display()),
                                          .mouse = veltrane::x11::make_mouse(x.display()),
                                          .clock = std::make_shared<veltrane::SteadyClock>(),
                                          .ocr = ocr,
                                          .normalizer = normalizer,
                                          .sink = sink,
                                          .settings = settings,
                                          .gold_check_off = std::make_shared<std::atomic<bool>>(false),
                                          .weapon_table = weapons};
    veltrane::RunFlag running;
    running.set();
    const veltrane::ScanCalibration calibration(board::calibration_json(geometry, 0, 0));
    ocr->seconds = 0;
    ocr->calls = 0;
    state.ResumeTiming();

    const auto t0 = std::chrono::steady_clock::now();
    veltrane::run_task(calibration, services, running);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    state.PauseTiming();
    board.stop();
    const auto final_state = e2e::read_state(state_file);
    const auto floor_of_scan = final_state ? e2e::timeline_floor(*final_state, kSpeed) : e2e::TimelineFloor{};
    const int opens = floor_of_scan.opens, locks = floor_of_scan.locks, drags = floor_of_scan.drags;
    if (!sink->failures.empty() || opens != rows * 9) {
      state.SkipWithError(("the scan did not go through the board: " + std::to_string(opens) + " cells opened" +
                           (sink->failures.empty() ? std::string() : ", " + sink->failures.front()))
                              .c_str());
      return;
    }
    const double floor = floor_of_scan.seconds;
    state.SetIterationTime(wall);
    state.counters["wall_s"] = wall;
    state.counters["floor_s"] = floor;
    state.counters["ratio"] = wall / floor;
    state.counters["ocr_s"] = ocr->seconds;
    state.counters["ocr_share_of_overhead"] = wall > floor ? ocr->seconds / (wall - floor) : 0.0;
    state.counters["ocr_ms_per_panel"] = ocr->calls ? 1000.0 * ocr->seconds / ocr->calls : 0.0;
    state.counters["gold_cells"] = opens;
    state.counters["locks"] = locks;
    state.counters["drags"] = drags;
    state.ResumeTiming();
  }
}
// 6 rows: the measurement (two drags). 1 row: a short smoke run.
BENCHMARK(BM_ScanTimeline)->Arg(6)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

struct ModeRun {
  double wall = 0, cpu = 0, ocr = 0, capture = 0, watching_wall = 0, watching_cpu = 0;
  long captures = 0;
  int opens = 0;
  std::string failure;
};

// One scan of `rows` rows on a board answering each click after 0 to 30 ms,
// with no weapon fitting (so no lock clicks), in fixed or fast mode.
ModeRun scan_board(e2e::XSession& x, const std::filesystem::path& dir, int rows, bool fast) {
  ModeRun run;
  const auto state_file = dir / "state.json";
  std::filesystem::remove(state_file);
  e2e::Child board({e2e::board_exe().string(), "--size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                    "--pos", "0,0", "--inventory", (dir / "inventory.json").string(), "--state", state_file.string(),
                    "--panel-delay", "0-30"},
                   x.env(), dir, dir / "board.log");
  if (!e2e::wait_until([&] { return e2e::read_state(state_file).has_value(); }, 15s) || !x.find_window("Endfield")) {
    run.failure = "the board did not start";
    return run;
  }
  std::this_thread::sleep_for(300ms);
  const auto geometry = board::geometry_for(kWidth, kHeight);
  static auto ocr = std::make_shared<TimedOcr>(veltrane::make_ocr_engine(veltrane::default_ocr_model_dir(), {4}));
  auto window = std::make_shared<TimedWindow>(veltrane::x11::make_window_access(x.display()), *ocr);
  auto sink = std::make_shared<QuietSink>();
  auto settings = std::make_shared<veltrane::LiveSettings>();
  settings->speed_text.set("0.2");
  settings->scroll_distance_text.set(std::to_string(geometry.pitch));
  settings->fast_mode.set(fast ? "true" : "false");
  const veltrane::ScanServices services{
      .window = window,
      .mouse = veltrane::x11::make_mouse(x.display()),
      .clock = std::make_shared<veltrane::SteadyClock>(),
      .ocr = ocr,
      .normalizer = std::make_shared<veltrane::TextNormalizer>(veltrane::TextConverter::create()),
      .sink = sink,
      .settings = settings,
      .gold_check_off = std::make_shared<std::atomic<bool>>(false),
      .weapon_table = std::make_shared<const veltrane::WeaponTableStore>(veltrane::WeaponTable{})};
  veltrane::RunFlag running;
  running.set();
  const veltrane::ScanCalibration calibration(board::calibration_json(geometry, 0, 0));
  ocr->seconds = 0;
  const double cpu0 = process_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  veltrane::run_task(calibration, services, running);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  run.cpu = process_cpu_seconds() - cpu0;
  run.ocr = ocr->seconds;
  run.capture = window->seconds;
  run.captures = window->calls;
  run.watching_wall = window->watching_wall;
  run.watching_cpu = window->watching_cpu;
  board.stop();
  const auto final_state = e2e::read_state(state_file);
  run.opens = final_state ? e2e::timeline_floor(*final_state, kSpeed).opens : 0;
  if (!sink->failures.empty()) run.failure = sink->failures.front();
  if (run.opens != rows * 9) run.failure += " " + std::to_string(run.opens) + " cells opened";
  return run;
}

void BM_FastVsFixed(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  e2e::XSession x(kWidth, kHeight);
  e2e::TempDir dir;
  nlohmann::json list = nlohmann::json::array();
  for (const auto& item : realistic_inventory(rows))
    list.push_back({{"rarity", board::rarity_name(item.rarity)}, {"lines", item.lines}, {"locked", false}});
  veltrane::write_file_atomically(dir.path() / "inventory.json", nlohmann::json{{"items", list}}.dump());
  for (auto _ : state) {
    const ModeRun fixed = scan_board(x, dir.path(), rows, false);
    const ModeRun fast = scan_board(x, dir.path(), rows, true);
    if (!fixed.failure.empty() || !fast.failure.empty()) {
      state.SkipWithError(("the scan did not go through the board:" + fixed.failure + fast.failure).c_str());
      return;
    }
    state.SetIterationTime(fast.wall);
    state.counters["fixed_s"] = fixed.wall;
    state.counters["fast_s"] = fast.wall;
    state.counters["ratio"] = fast.wall / fixed.wall;
    state.counters["fast_cells_per_s"] = fast.opens / fast.wall;
    state.counters["fixed_cells_per_s"] = fixed.opens / fixed.wall;
    state.counters["fast_cpu_cores"] = fast.cpu / fast.wall;
    state.counters["fast_cpu_cores_watching"] = fast.watching_wall > 0 ? fast.watching_cpu / fast.watching_wall : 0.0;
    state.counters["fast_watching_share"] = fast.watching_wall / fast.wall;
    state.counters["fast_ocr_ms_per_cell"] = 1000.0 * fast.ocr / fast.opens;
    state.counters["capture_ms_per_watch"] = fast.captures ? 1000.0 * fast.capture / fast.captures : 0.0;
    state.counters["watches_per_cell"] = static_cast<double>(fast.captures) / fast.opens;
  }
}
BENCHMARK(BM_FastVsFixed)->Arg(6)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
