// Our OCR engine against its anchors on the same rendered panels, in one run:
// Tesseract 5 chi_sim and (where built) the earlier engine on OpenCV dnn.
//
// For every engine: load time (wall and CPU) and resident memory added by
// making it and by the runs. For every corpus and engine: the cold latency per panel (median,
// p90; for ours the segment cache is emptied before each panel, so every
// panel is new), the CPU time per panel, character accuracy and lock-decision
// agreement. For ours also: the cache's hit rate on one pass through the
// corpus in order with the cache kept, and the warm latency of a second pass
// (every segment read before), whose texts must equal the cold ones.
//
//   bench_ocr [--corpus DIR]... [--panels N] [--passes N] [--engines LIST] [--show-errors]
//
// LIST: comma-separated names among ours, ours-1, dnn, tesseract (default all).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include "bench/ocr/ocr_figures.hpp"
#include "ocr/ocr_engine.hpp"
#include "tests/ocr/corpus_eval.hpp"
#ifdef VELTRANE_BENCH_DNN_MODEL
#include "bench/ocr/dnn_engine.hpp"
#endif

namespace veltrane::bench {
namespace {

using Clock = std::chrono::steady_clock;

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

struct Corpus {
  ocrtest::Corpus corpus;
  std::vector<BgrImage> panels;
};

struct Engine {
  std::string key, label;
  std::function<std::unique_ptr<OcrEngine>()> make;
  double load_ms = 0, load_cpu_ms = 0, load_mb = 0, run_mb = 0;
};

struct Row {
  std::string label;
  double cold_median = 0, cold_p90 = 0, cpu_ms = 0;
  double warm_median = -1, hit_rate = -1;
  double accuracy = 0;
  std::size_t agreeing = 0, decisions = 0;
  bool warm_same = true;
};

struct Settings {
  int passes = 1;
  bool show_errors = false;
};

using Texts = std::vector<std::vector<std::string>>;

// One pass over the panels; `before_each` runs untimed before each panel.
Texts timed_pass(OcrEngine& engine, const Corpus& c, std::vector<double>& latencies, double& cpu,
                 const std::function<void()>& before_each) {
  Texts texts;
  for (const auto& panel : c.panels) {
    if (before_each) before_each();
    const auto start = Clock::now();
    const double cpu_start = process_cpu_ms();
    const auto lines = engine.recognize(panel);
    cpu += process_cpu_ms() - cpu_start;
    latencies.push_back(ms_since(start));
    texts.push_back(ocrtest::texts_of(lines));
  }
  return texts;
}

Row measure(OcrEngine& engine, const std::string& label, const Corpus& c, const Settings& s) {
  Row row;
  row.label = label;
  auto* ours = dynamic_cast<PpOcrEngine*>(&engine);
  std::vector<double> cold;
  double cpu = 0;
  Texts texts;
  for (int pass = 0; pass < s.passes; ++pass) {
    auto read = timed_pass(engine, c, cold, cpu, [&] {
      if (ours) ours->clear_cache();
    });
    if (pass == 0) texts = std::move(read);
  }
  row.cold_median = quantile(cold, 0.5);
  row.cold_p90 = quantile(cold, 0.9);
  row.cpu_ms = cpu / static_cast<double>(cold.size());

  TextNormalizer normalizer(TextConverter::create());
  const auto converter = TextConverter::create();
  std::size_t chars = 0, errors = 0;
  for (std::size_t i = 0; i < c.panels.size(); ++i) {
    const auto& panel = c.corpus.panels[i];
    const auto score = ocrtest::score_panel(c.corpus, panel, texts[i], normalizer, *converter);
    if (s.show_errors && score.errors)
      std::printf("  %s %s: %zu errors\n    true: %s\n    read: %s\n", label.c_str(), panel.file.c_str(), score.errors,
                  ocrtest::join_lines(panel.lines).c_str(), ocrtest::join_lines(texts[i]).c_str());
    chars += score.chars;
    errors += score.errors;
    row.agreeing += score.agreeing;
    row.decisions += score.decisions;
  }
  row.accuracy = chars ? 1.0 - static_cast<double>(errors) / static_cast<double>(chars) : 0;

  if (ours) {
    // In corpus order with the cache kept: how often a segment comes back.
    ours->clear_cache();
    const auto before = ours->cache_stats();
    std::vector<double> stream;
    double stream_cpu = 0;
    timed_pass(engine, c, stream, stream_cpu, {});
    const auto after = ours->cache_stats();
    const auto lookups = after.lookups - before.lookups;
    row.hit_rate = lookups ? static_cast<double>(after.hits - before.hits) / static_cast<double>(lookups) : 0;
    // Every panel again: all of it read before.
    std::vector<double> warm;
    double warm_cpu = 0;
    for (int pass = 0; pass < s.passes; ++pass) row.warm_same &= timed_pass(engine, c, warm, warm_cpu, {}) == texts;
    row.warm_median = quantile(warm, 0.5);
  }
  return row;
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, sep);)
    if (!item.empty()) out.push_back(item);
  return out;
}

int run(int argc, char** argv) {
  std::vector<std::string> corpus_dirs;
  std::size_t max_panels = 0;
  Settings settings;
  std::vector<std::string> wanted = {"ours", "ours-1", "dnn", "tesseract"};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--corpus" && i + 1 < argc) corpus_dirs.push_back(argv[++i]);
    else if (a == "--panels" && i + 1 < argc) max_panels = std::stoul(argv[++i]);
    else if (a == "--passes" && i + 1 < argc) settings.passes = std::max(1, std::atoi(argv[++i]));
    else if (a == "--engines" && i + 1 < argc) wanted = split(argv[++i], ',');
    else if (a == "--show-errors") settings.show_errors = true;
    else {
      std::fprintf(stderr, "usage: bench_ocr [--corpus DIR]... [--panels N] [--passes N] [--engines LIST] [--show-errors]\n");
      return 2;
    }
  }
  if (corpus_dirs.empty()) corpus_dirs = split(VELTRANE_BENCH_CORPORA, ',');

  std::vector<Corpus> corpora;
  for (const auto& dir : corpus_dirs) {
    Corpus c;
    c.corpus = ocrtest::load_corpus(dir);
    if (max_panels && c.corpus.panels.size() > max_panels) c.corpus.panels.resize(max_panels);
    for (const auto& p : c.corpus.panels) c.panels.push_back(ocrtest::prepared_panel(c.corpus, p));
    corpora.push_back(std::move(c));
  }

  const std::filesystem::path models = VELTRANE_BENCH_MODEL_DIR;
  std::vector<Engine> engines = {
      {"ours", "ours (ORT, 2 threads)", [&] { return make_ocr_engine(models, OcrOptions{2}); }},
      {"ours-1", "ours (ORT, 1 thread)", [&] { return make_ocr_engine(models, OcrOptions{1}); }},
#ifdef VELTRANE_BENCH_DNN_MODEL
      {"dnn", "OpenCV dnn, 1 thread",
       [&] { return bench::make_dnn_engine(VELTRANE_BENCH_DNN_MODEL, models / kOcrDictionaryFile, 1); }},
#endif
      {"tesseract", "Tesseract 5 chi_sim", [] { return std::make_unique<TesseractEngine>(); }},
  };

  std::map<std::string, std::vector<Row>> rows;  // by corpus
  for (auto& e : engines) {
    if (std::find(wanted.begin(), wanted.end(), e.key) == wanted.end()) continue;
    const double rss = resident_mb();
    const auto start = Clock::now();
    const double cpu_start = process_cpu_ms();
    auto engine = e.make();
    e.load_ms = ms_since(start);
    e.load_cpu_ms = process_cpu_ms() - cpu_start;
    e.load_mb = resident_mb() - rss;
    for (const auto& c : corpora) rows[c.corpus.dir.string()].push_back(measure(*engine, e.label, c, settings));
    e.run_mb = resident_mb() - rss;
    std::printf("%-24s load %7.1f ms (CPU %7.1f ms), +%6.1f MB after load, +%6.1f MB after its runs\n", e.label.c_str(),
                e.load_ms, e.load_cpu_ms, e.load_mb, e.run_mb);
    std::fflush(stdout);
  }

  std::printf("\n%d pass(es); cold: every panel new (cache emptied before each); warm: every segment read before\n",
              settings.passes);
  for (const auto& c : corpora) {
    std::printf("\n%zu panels from %s\n", c.panels.size(), c.corpus.dir.string().c_str());
    std::printf("%-24s %9s %9s %9s %9s %8s %9s %13s\n", "engine", "cold med", "cold p90", "CPU/panel", "warm med",
                "hit rate", "chars", "decisions");
    for (const auto& r : rows[c.corpus.dir.string()]) {
      char warm[32] = "-", hits[32] = "-";
      if (r.warm_median >= 0) std::snprintf(warm, sizeof warm, "%.2f%s", r.warm_median, r.warm_same ? "" : "!");
      if (r.hit_rate >= 0) std::snprintf(hits, sizeof hits, "%.1f%%", 100 * r.hit_rate);
      std::printf("%-24s %9.1f %9.1f %9.1f %9s %8s %8.2f%% %6zu/%-6zu\n", r.label.c_str(), r.cold_median, r.cold_p90,
                  r.cpu_ms, warm, hits, 100 * r.accuracy, r.agreeing, r.decisions);
    }
    const auto& list = rows[c.corpus.dir.string()];
    for (const auto& r : list)
      if (r.label != list.front().label && r.cold_median > 0)
        std::printf("cold median ratio %s / %s = %.2f\n", list.front().label.c_str(), r.label.c_str(),
                    list.front().cold_median / r.cold_median);
  }
  for (const auto& [dir, list] : rows)
    for (const auto& r : list)
      if (!r.warm_same) std::printf("\nWARM TEXTS DIFFER FROM COLD: %s on %s\n", r.label.c_str(), dir.c_str());
  return 0;
}

}  // namespace
}  // namespace veltrane::bench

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
    return veltrane::bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_ocr: %s\n", e.what());
    return 1;
  }
}
