// The PP-OCRv4 recogniser as shipped, on ONNX Runtime. Each line segment goes
// to the model at its own width; the segments of one panel run side by side
// on the process's cores through one session, and a segment whose pixels were
// read before takes its earlier reading.
#include "ocr/ocr_engine.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <opencv2/core.hpp>

#include "ocr/line_finder.hpp"
#include "ocr/ort_runtime.hpp"
#include "ocr/recognizer_input.hpp"
#include "ocr/recognizer_output.hpp"
#include "ocr/task_pool.hpp"
#include "util/files.hpp"
#include "util/log.hpp"
#include "util/resources.hpp"
#include "util/system.hpp"

namespace veltrane {
namespace {

// The model reduces the width by 8 per output step.
constexpr int kWidthStep = 8;

class OrtOcrEngine final : public PpOcrEngine {
 public:
  OrtOcrEngine(const std::filesystem::path& dir, const OcrOptions& options)
      : cache_(options.cache_entries, options.cache_bytes) {
    const auto start = std::chrono::steady_clock::now();
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
      throw std::runtime_error("找不到 OCR 模型文件夹: " + path_to_utf8(dir));
    decoder_ = CtcDecoder(read_ocr_dictionary(dir / kOcrDictionaryFile));
    const auto model_file = dir / kOcrModelFile;
    if (!std::filesystem::is_regular_file(model_file, ec))
      throw std::runtime_error("缺少 OCR 模型文件: " + path_to_utf8(model_file));
    const auto& runtime = ort::Runtime::load(ocr_runtime_library(dir, options));
    session_ = std::make_unique<ort::Session>(runtime, model_file);
    // A model that loads but does not fit the dictionary fails here, not
    // at the first panel.
    try {
      read_strip(cv::Mat(kRecognizerHeight, 64, CV_8UC1, cv::Scalar(255)));
    } catch (const std::runtime_error& e) {
      throw std::runtime_error("OCR 模型 " + path_to_utf8(model_file) + ": " + e.what());
    }
    const int threads = options.threads > 0 ? std::min(options.threads, usable_cores()) : usable_cores();
    pool_ = std::make_unique<TaskPool>(threads);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    log::info("ocr", "recogniser ready in " + std::to_string(static_cast<int>(ms)) + " ms, " +
                         std::to_string(threads) + " thread(s), ONNX Runtime " + runtime.version());
  }

  std::vector<OcrLine> recognize(const BgrImage& image) override {
    std::lock_guard lock(mutex_);
    if (image.empty()) return {};
    try {
      return read_panel(grey_panel(image));
    } catch (const cv::Exception& e) {
      throw std::runtime_error(std::string("OCR 识别失败: ") + e.what());
    }
  }

  std::vector<OcrLine> recognize_grey(const GreyImage& panel) override {
    std::lock_guard lock(mutex_);
    if (panel.empty()) return {};
    if (panel.type() != CV_8UC1) throw std::runtime_error("OCR 输入图像不是 8 位灰度图");
    try {
      return read_panel(panel);
    } catch (const cv::Exception& e) {
      throw std::runtime_error(std::string("OCR 识别失败: ") + e.what());
    }
  }

  int threads() const override { return pool_->threads(); }

  SegmentCacheStats cache_stats() const override {
    std::lock_guard lock(mutex_);
    return cache_.stats();
  }

  void clear_cache() override {
    std::lock_guard lock(mutex_);
    cache_.clear();
  }

 private:
  // The segments of the panel, each from the cache or the recogniser.
  std::vector<OcrLine> read_panel(const cv::Mat& grey) {
    struct Piece {
      cv::Mat pixels;  // a view into `grey`
      std::uint64_t hash = 0;
      std::string text;
    };
    std::vector<Piece> pieces;
    // Each segment goes to the recogniser as it is: inverting light text on
    // dark panels read no better on the corpus.
    for (const auto& line : find_text_lines(grey))
      for (const auto& segment : line) pieces.push_back({grey(segment.padded), 0, {}});

    std::vector<std::size_t> misses;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      pieces[i].hash = pixel_hash(pieces[i].pixels);
      if (auto text = cache_.find(pieces[i].pixels, pieces[i].hash)) pieces[i].text = std::move(*text);
      else misses.push_back(i);
    }
    // Widest first (the cost grows with the width), so that the threads
    // finish close together.
    std::sort(misses.begin(), misses.end(),
              [&](std::size_t a, std::size_t b) { return pieces[a].pixels.cols > pieces[b].pixels.cols; });
    pool_->run(misses.size(), [&](std::size_t k) {
      Piece& piece = pieces[misses[k]];
      piece.text = read_segment(piece.pixels);
    });
    for (std::size_t i : misses) cache_.insert(pieces[i].pixels, pieces[i].hash, pieces[i].text);

    std::vector<OcrLine> out;
    for (auto& piece : pieces)
      if (!piece.text.empty()) out.push_back({std::move(piece.text)});
    return out;
  }

  std::string read_segment(const cv::Mat& crop) const { return strip_leading_marks(read_strip(recognizer_strip(crop))); }

  // A height-48 grey strip -> its text. The input is padded on the right to a
  // whole number of the model's steps.
  std::string read_strip(const cv::Mat& strip) const {
    const int width = (strip.cols + kWidthStep - 1) / kWidthStep * kWidthStep;
    std::vector<float> input(3 * static_cast<std::size_t>(kRecognizerHeight) * width);
    fill_recognizer_input(strip, width, input.data());
    const auto output = session_->run(input.data(), {1, 3, kRecognizerHeight, width});
    const auto& shape = output.shape();
    if (shape.size() != 3 || shape[0] != 1) throw std::runtime_error("OCR 输出形状不符");
    return decoder_.decode_steps(output.data(), static_cast<std::size_t>(shape[1]), static_cast<std::size_t>(shape[2]));
  }

  mutable std::mutex mutex_;  // one recognition at a time
  CtcDecoder decoder_;
  std::unique_ptr<ort::Session> session_;
  std::unique_ptr<TaskPool> pool_;
  SegmentCache cache_;
};

}  // namespace

std::unique_ptr<PpOcrEngine> make_ocr_engine(const std::filesystem::path& model_dir, const OcrOptions& options) {
  return std::make_unique<OrtOcrEngine>(model_dir, options);
}

void keep_ocr_runtime_telemetry_off() { ort::keep_telemetry_off(); }

std::filesystem::path ocr_runtime_library(const std::filesystem::path& model_dir, const OcrOptions& options) {
  if (!options.runtime_library.empty()) return options.runtime_library;
  auto dir = model_dir.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();  // "models/" names the folder "models"
  return dir.parent_path() / kOcrRuntimeFile;
}

std::filesystem::path default_ocr_model_dir() {
  return resources::beside_program(std::filesystem::path(resources::kModelFolder) / kOcrDictionaryFile).parent_path();
}

}  // namespace veltrane
