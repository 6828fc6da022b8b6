// PP-OCRv4 Chinese recogniser on OpenCV dnn. The model is rewritten at build
// time so that OpenCV 4.6 runs it at any input width (a multiple of 8); each
// text segment runs at its own width, so no time goes into padding.
#include <algorithm>
#include <cmath>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr/line_finder.hpp"
#include "ocr/ocr_engine.hpp"
#include "ocr/recognizer_output.hpp"
#include "util/files.hpp"

namespace veltrane {
namespace {

constexpr int kInputHeight = 48;
// Wider lines are squeezed to this width (a line of about 50 characters).
constexpr int kMaxInputWidth = 1600;
// Input widths with a net of their own. The recogniser's cost grows with the
// width, so fine steps spend little on padding (about 10 % on the corpus);
// each bucket holds a copy of the weights (about 29 MB).
constexpr std::array<int, 11> kBuckets{96, 128, 160, 192, 224, 256, 320, 384, 480, 640, 960};

std::vector<std::string> read_dictionary(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("无法读取 OCR 字典文件: " + file.string());
  std::vector<std::string> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    entries.push_back(line);
  }
  if (in.bad() || entries.empty()) throw std::runtime_error("OCR 字典文件为空或无法读取: " + file.string());
  return entries;
}

class PpOcrEngine final : public OcrEngine {
 public:
  PpOcrEngine(const std::filesystem::path& dir, const OcrOptions& options) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
      throw std::runtime_error("找不到 OCR 模型文件夹: " + dir.string());
    const auto dict_file = dir / kOcrDictionaryFile;
    if (!std::filesystem::is_regular_file(dict_file, ec))
      throw std::runtime_error("缺少 OCR 模型文件: " + dict_file.string());
    decoder_ = CtcDecoder(read_dictionary(dict_file));
    if (options.threads > 0) cv::setNumThreads(options.threads);
    const auto file = dir / kOcrModelFile;
    if (!std::filesystem::is_regular_file(file, ec)) throw std::runtime_error("缺少 OCR 模型文件: " + file.string());
    std::vector<uchar> model;
    {
      std::ifstream in(file, std::ios::binary);
      model.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (!in.good() && !in.eof()) throw std::runtime_error("无法读取 OCR 模型文件: " + file.string());
    }
    // One net per width bucket, each kept at its width: OpenCV re-plans a
    // net whenever its input shape changes, which costs about as much as a
    // short line. Lines wider than the widest bucket share one more net.
    for (int width : kBuckets) nets_.emplace(width, load(model, file, width));
    wide_ = load(model, file, kBuckets.back() + 8);
  }

  std::vector<OcrLine> recognize(const BgrImage& image) override {
    std::lock_guard lock(mutex_);
    std::vector<OcrLine> out;
    if (image.empty()) return out;
    cv::Mat grey;
    switch (image.type()) {
      case CV_8UC3: cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY); break;
      case CV_8UC4: cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY); break;
      case CV_8UC1: grey = image; break;
      default: throw std::runtime_error("OCR 输入图像格式不支持");
    }
    try {
      // Each segment goes to the recogniser as it is: inverting light text
      // on dark panels to dark on light read no better on the corpus (one
      // lock decision worse on blurred calligraphy).
      for (const auto& line : find_text_lines(grey)) {
        for (const auto& segment : line) {
          std::string text = read_segment(grey(segment.padded));
          if (!text.empty()) out.push_back({std::move(text)});
        }
      }
    } catch (const cv::Exception& e) {
      throw std::runtime_error(std::string("OCR 识别失败: ") + e.what());
    }
    return out;
  }

 private:
  // Reads the model and runs it once at `width`: the first forward allocates
  // and fuses layers, and a model that loads but cannot run or does not fit
  // the dictionary fails here rather than mid-scan.
  cv::dnn::Net load(const std::vector<uchar>& model, const std::filesystem::path& file, int width) {
    cv::dnn::Net net;
    try {
      net = cv::dnn::readNetFromONNX(model);
      if (net.empty()) throw std::runtime_error("无法读取 OCR 模型文件: " + file.string());
      net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
      net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
      decoder_.decode(run(net, cv::Mat(kInputHeight, width, CV_8UC1, cv::Scalar(255)), width));
    } catch (const cv::Exception& e) {
      throw std::runtime_error("无法读取 OCR 模型文件 " + file.string() + ": " + e.what());
    } catch (const std::runtime_error& e) {
      throw std::runtime_error("OCR 模型 " + file.string() + ": " + e.what());
    }
    return net;
  }

  std::string read_segment(const cv::Mat& crop) {
    const int wanted = static_cast<int>(std::ceil(kInputHeight * static_cast<double>(crop.cols) / crop.rows));
    const int width = std::clamp(wanted, 8, kMaxInputWidth);  // a longer line is squeezed
    cv::Mat resized;
    cv::resize(crop, resized, cv::Size(width, kInputHeight), 0, 0, cv::INTER_LINEAR);
    const auto it = std::lower_bound(kBuckets.begin(), kBuckets.end(), width);
    if (it != kBuckets.end()) return strip_leading_marks(decoder_.decode(run(nets_.at(*it), resized, *it)));
    return strip_leading_marks(decoder_.decode(run(wide_, resized, (width + 7) / 8 * 8)));
  }

  // Height-48 grey strip, at most `bucket` wide, zero-padded to `bucket`
  // -> class scores [1, classes, 1, bucket / 8].
  static cv::Mat run(cv::dnn::Net& net, const cv::Mat& strip, int bucket) {
    const int dims[] = {1, 3, kInputHeight, bucket};
    cv::Mat blob(4, dims, CV_32F, cv::Scalar(0));  // right padding stays 0 after normalising
    const size_t plane = static_cast<size_t>(kInputHeight) * bucket;
    float* data = blob.ptr<float>();
    for (int y = 0; y < strip.rows; ++y) {
      const uchar* src = strip.ptr<uchar>(y);
      for (int x = 0; x < strip.cols; ++x) {
        const float v = src[x] / 127.5f - 1.0f;
        const size_t at = static_cast<size_t>(y) * bucket + x;
        data[at] = v;
        data[plane + at] = v;
        data[2 * plane + at] = v;
      }
    }
    net.setInput(blob);
    return net.forward().clone();
  }

  std::mutex mutex_;
  CtcDecoder decoder_;
  std::map<int, cv::dnn::Net> nets_;
  cv::dnn::Net wide_;
};

}  // namespace

std::unique_ptr<OcrEngine> make_ocr_engine(const std::filesystem::path& model_dir, const OcrOptions& options) {
  return std::make_unique<PpOcrEngine>(model_dir, options);
}

std::filesystem::path default_ocr_model_dir() {
  auto exe_dir = executable_folder();
  if (exe_dir.empty()) exe_dir = std::filesystem::current_path();
  std::vector<std::filesystem::path> candidates{exe_dir / "models", exe_dir.parent_path() / "models",
                                                exe_dir.parent_path().parent_path() / "models"};
  std::error_code ec;
  for (const auto& dir : candidates)
    if (std::filesystem::is_regular_file(dir / kOcrDictionaryFile, ec)) return dir;
  return candidates.front();
}

}  // namespace veltrane
