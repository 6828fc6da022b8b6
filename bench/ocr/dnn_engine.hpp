#pragma once
// The earlier engine, kept as a benchmark anchor only: the same recogniser,
// rewritten at build time by rewrite_rec.py, on OpenCV 4.6's dnn module with
// one net per width bucket, one segment after the other.
#include <filesystem>
#include <memory>

#include "ocr/ocr_port.hpp"

namespace veltrane::bench {

// `model`: the rewritten recogniser; `dictionary`: ppocr_keys_v1.txt.
// `threads`: OpenCV's pool for the work inside one segment (0: its default).
std::unique_ptr<OcrEngine> make_dnn_engine(const std::filesystem::path& model, const std::filesystem::path& dictionary,
                                           int threads);

}  // namespace veltrane::bench
