// Our OCR engine against Tesseract 5 chi_sim on the same rendered panels, in
// one run: per-panel latency (median, p90), load time, resident memory added
// by loading, character accuracy and lock-decision agreement, and the latency
// ratio. Our engine is measured at 4, 2 and 1 threads.
//
//   bench_ocr [--corpus DIR] [--panels N] [--passes N] [--show-errors] [benchmark flags]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include "ocr/ocr_engine.hpp"
#include "tests/ocr/corpus_eval.hpp"

namespace veltrane {
namespace {

using Clock = std::chrono::steady_clock;

double resident_mb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
    std::getline(in, key);
  }
  return 0;
}

// Tesseract 5 chi_sim, page segmentation 6 (one block), on an inverted copy
// (it wants dark text on light), spaces between characters removed.
class TesseractEngine final : public OcrEngine {
 public:
  TesseractEngine() {
    if (api_.Init(nullptr, "chi_sim") != 0) throw std::runtime_error("Tesseract chi_sim could not start");
    api_.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  }
  ~TesseractEngine() override { api_.End(); }
  std::vector<OcrLine> recognize(const BgrImage& image) override {
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    cv::bitwise_not(grey, grey);
    api_.SetImage(grey.data, grey.cols, grey.rows, 1, static_cast<int>(grey.step));
    char* raw = api_.GetUTF8Text();
    std::string text = raw ? raw : "";
    delete[] raw;
    std::vector<OcrLine> lines;
    std::string line;
    for (char c : text + "\n") {
      if (c == '\n') {
        if (!line.empty()) lines.push_back({line});
        line.clear();
      } else if (c != ' ') {
        line += c;
      }
    }
    return lines;
  }

 private:
  tesseract::TessBaseAPI api_;
};

// CPU time of the whole process (all threads), in ms: on a busy machine it
// shows the work per panel where the wall-clock latency shows the waiting too.
double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Setup {
  ocrtest::Corpus corpus;
  std::vector<BgrImage> panels;
  std::unique_ptr<TextNormalizer> normalizer;
  std::unique_ptr<TextConverter> converter;
  int passes = 1;
  bool show_errors = false;
};

struct Figures {
  double load_ms = 0, rss_mb = 0;
  double median_ms = 0, p90_ms = 0, cpu_ms = 0, accuracy = 0;
  std::size_t agreeing = 0, decisions = 0;
};

Setup* setup = nullptr;
std::map<std::string, Figures> results;

void measure(benchmark::State& state, OcrEngine& engine, Figures& figures) {
  std::vector<double> latencies;
  std::size_t chars = 0, errors = 0, agreeing = 0, decisions = 0;
  double cpu = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < setup->passes; ++pass) {
      for (std::size_t i = 0; i < setup->panels.size(); ++i) {
        const auto start = Clock::now();
        const double cpu_start = process_cpu_ms();
        const auto lines = engine.recognize(setup->panels[i]);
        cpu += process_cpu_ms() - cpu_start;
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (pass) continue;
        const auto score = ocrtest::score_panel(setup->corpus, setup->corpus.panels[i], ocrtest::texts_of(lines),
                                                *setup->normalizer, *setup->converter);
        if (setup->show_errors && score.errors)
          std::printf("  %s: %zu errors\n    true: %s\n    read: %s\n", setup->corpus.panels[i].file.c_str(),
                      score.errors, ocrtest::join_lines(setup->corpus.panels[i].lines).c_str(),
                      ocrtest::join_lines(ocrtest::texts_of(lines)).c_str());
        chars += score.chars;
        errors += score.errors;
        agreeing += score.agreeing;
        decisions += score.decisions;
      }
    }
  }
  std::sort(latencies.begin(), latencies.end());
  figures.median_ms = latencies[latencies.size() / 2];
  figures.p90_ms = latencies[std::min(latencies.size() - 1, latencies.size() * 9 / 10)];
  figures.cpu_ms = cpu / latencies.size();
  figures.accuracy = chars ? 1.0 - static_cast<double>(errors) / chars : 0;
  figures.agreeing = agreeing;
  figures.decisions = decisions;
  state.counters["median_ms"] = figures.median_ms;
  state.counters["p90_ms"] = figures.p90_ms;
  state.counters["cpu_ms"] = figures.cpu_ms;
  state.counters["load_ms"] = figures.load_ms;
  state.counters["rss_mb"] = figures.rss_mb;
  state.counters["char_acc"] = figures.accuracy;
  state.counters["decisions_ok"] = static_cast<double>(agreeing) / std::max<std::size_t>(1, decisions);
}

int run(int argc, char** argv) {
  std::string corpus_dir = VELTRANE_BENCH_CORPUS_DIR;
  std::size_t max_panels = 0;
  int passes = 1;
  bool show_errors = false;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--corpus" && i + 1 < argc) corpus_dir = argv[++i];
    else if (a == "--panels" && i + 1 < argc) max_panels = std::stoul(argv[++i]);
    else if (a == "--passes" && i + 1 < argc) passes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--show-errors") show_errors = true;
    else rest.push_back(argv[i]);
  }
  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());

  Setup s;
  s.corpus = ocrtest::load_corpus(corpus_dir);
  if (max_panels && s.corpus.panels.size() > max_panels) s.corpus.panels.resize(max_panels);
  for (const auto& p : s.corpus.panels) s.panels.push_back(ocrtest::prepared_panel(s.corpus, p));
  s.normalizer = std::make_unique<TextNormalizer>(TextConverter::create());
  s.converter = TextConverter::create();
  s.passes = passes;
  s.show_errors = show_errors;
  setup = &s;

  double rss = resident_mb();
  auto start = Clock::now();
  auto ours = make_ocr_engine(VELTRANE_BENCH_MODEL_DIR, OcrOptions{4});
  Figures our_load;
  our_load.load_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  our_load.rss_mb = resident_mb() - rss;

  rss = resident_mb();
  start = Clock::now();
  TesseractEngine tess;
  Figures tess_load;
  tess_load.load_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  tess_load.rss_mb = resident_mb() - rss;

  // Falling thread counts: OpenCV's TBB pool cannot grow again once limited.
  for (int threads : {4, 2, 1}) {
    const std::string name = "ours/threads:" + std::to_string(threads);
    benchmark::RegisterBenchmark(name.c_str(), [&, threads, name](benchmark::State& state) {
      cv::setNumThreads(threads);
      results[name] = our_load;
      measure(state, *ours, results[name]);
    })->Iterations(1)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("tesseract_chi_sim/psm6/omp1", [&](benchmark::State& state) {
    results["tesseract"] = tess_load;
    measure(state, tess, results["tesseract"]);
  })->Iterations(1)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%zu panels from %s, %d pass(es)\n", s.panels.size(), corpus_dir.c_str(), passes);
  std::printf("%-22s %10s %10s %12s %10s %10s %10s %12s\n", "engine", "median ms", "p90 ms", "CPU ms/panel",
              "load ms", "+RSS MB", "char acc", "decisions");
  for (const auto& [name, f] : results)
    std::printf("%-22s %10.1f %10.1f %12.1f %10.1f %10.1f %9.2f%% %6zu/%-6zu\n", name.c_str(), f.median_ms, f.p90_ms,
                f.cpu_ms, f.load_ms, f.rss_mb, 100 * f.accuracy, f.agreeing, f.decisions);
  if (results.count("tesseract") && results["tesseract"].median_ms > 0) {
    for (const auto& [name, f] : results)
      if (name != "tesseract")
        std::printf("median latency ratio %s / tesseract = %.2f\n", name.c_str(), f.median_ms / results["tesseract"].median_ms);
  }
  return 0;
}

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  // Tesseract's OpenMP reads its thread limit only at process start.
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  if (!limit || std::strcmp(limit, "1") != 0) {
    setenv("OMP_THREAD_LIMIT", "1", 1);
    execv("/proc/self/exe", argv);
    std::perror("re-executing with OMP_THREAD_LIMIT=1");
    return 1;
  }
  try {
    return veltrane::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_ocr: %s\n", e.what());
    return 1;
  }
}
