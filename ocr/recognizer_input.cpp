#include "ocr/recognizer_input.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "util/files.hpp"

namespace veltrane {
namespace {

// Wider lines are squeezed to this width (a line of about 50 characters).
constexpr int kMaxWidth = 1600;

}  // namespace

std::vector<std::string> read_ocr_dictionary(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) throw std::runtime_error("缺少 OCR 模型文件: " + path_to_utf8(file));
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("无法读取 OCR 字典文件: " + path_to_utf8(file));
  std::vector<std::string> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    entries.push_back(line);
  }
  if (in.bad() || entries.empty()) throw std::runtime_error("OCR 字典文件为空或无法读取: " + path_to_utf8(file));
  return entries;
}

cv::Mat grey_panel(const BgrImage& image) {
  cv::Mat grey;
  switch (image.type()) {
    case CV_8UC3: cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY); break;
    case CV_8UC4: cv::cvtColor(image, grey, cv::COLOR_BGRA2GRAY); break;
    case CV_8UC1: grey = image; break;
    default: throw std::runtime_error("OCR 输入图像格式不支持");
  }
  return grey;
}

cv::Mat recognizer_strip(const cv::Mat& segment) {
  const int wanted = static_cast<int>(std::ceil(kRecognizerHeight * static_cast<double>(segment.cols) / segment.rows));
  cv::Mat strip;
  cv::resize(segment, strip, cv::Size(std::clamp(wanted, 8, kMaxWidth), kRecognizerHeight), 0, 0, cv::INTER_LINEAR);
  return strip;
}

void fill_recognizer_input(const cv::Mat& strip, int width, float* input) {
  CV_Assert(strip.type() == CV_8UC1 && strip.rows == kRecognizerHeight && strip.cols <= width);
  const std::size_t plane = static_cast<std::size_t>(kRecognizerHeight) * width;
  std::fill(input, input + plane, 0.0f);
  for (int y = 0; y < strip.rows; ++y) {
    const uchar* src = strip.ptr<uchar>(y);
    float* row = input + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < strip.cols; ++x) row[x] = src[x] / 127.5f - 1.0f;
  }
  std::copy_n(input, plane, input + plane);
  std::copy_n(input, plane, input + 2 * plane);
}

}  // namespace veltrane
