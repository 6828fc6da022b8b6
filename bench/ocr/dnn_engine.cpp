// The benchmark anchor: the PP-OCRv4 recogniser rewritten for OpenCV 4.6 dnn,
// one net per width bucket (OpenCV re-plans a net whenever its input shape
// changes), each segment of a panel after the other.
#include "bench/ocr/dnn_engine.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <stdexcept>

#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>

#include "ocr/line_finder.hpp"
#include "ocr/recognizer_input.hpp"
#include "ocr/recognizer_output.hpp"

namespace veltrane::bench {
namespace {

constexpr int kInputHeight = kRecognizerHeight;
// Input widths with a net of their own. The recogniser's cost grows with the
// width, so fine steps spend little on padding (about 10 % on the corpus);
// each bucket holds a copy of the weights (about 29 MB).
constexpr std::array<int, 11> kBuckets{96, 128, 160, 192, 224, 256, 320, 384, 480, 640, 960};

class DnnOcrEngine final : public OcrEngine {
 public:
  DnnOcrEngine(const std::filesystem::path& file, const std::filesystem::path& dict_file, int threads) {
    decoder_ = CtcDecoder(read_ocr_dictionary(dict_file));
    if (threads > 0) cv::setNumThreads(threads);
    std::error_code ec;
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
    const cv::Mat grey = grey_panel(image);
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
    const cv::Mat resized = recognizer_strip(crop);
    const int width = resized.cols;
    const auto it = std::lower_bound(kBuckets.begin(), kBuckets.end(), width);
    if (it != kBuckets.end()) return strip_leading_marks(decoder_.decode(run(nets_.at(*it), resized, *it)));
    return strip_leading_marks(decoder_.decode(run(wide_, resized, (width + 7) / 8 * 8)));
  }

  // Height-48 grey strip, at most `bucket` wide, zero-padded to `bucket`
  // -> class scores [1, classes, 1, bucket / 8].
  static cv::Mat run(cv::dnn::Net& net, const cv::Mat& strip, int bucket) {
    const int dims[] = {1, 3, kInputHeight, bucket};
    cv::Mat blob(4, dims, CV_32F);
    fill_recognizer_input(strip, bucket, blob.ptr<float>());
    net.setInput(blob);
    return net.forward().clone();
  }

  std::mutex mutex_;
  CtcDecoder decoder_;
  std::map<int, cv::dnn::Net> nets_;
  cv::dnn::Net wide_;
};

}  // namespace

std::unique_ptr<OcrEngine> make_dnn_engine(const std::filesystem::path& model, const std::filesystem::path& dictionary,
                                           int threads) {
  return std::make_unique<DnnOcrEngine>(model, dictionary, threads);
}

}  // namespace veltrane::bench
