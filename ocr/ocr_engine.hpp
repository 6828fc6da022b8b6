#pragma once
// The OCR engine behind the OcrEngine port: the PP-OCRv4 Chinese recogniser on
// OpenCV's dnn module, with its own line finding. Another runtime can be put
// behind the same factory later without touching the scan.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ocr/ocr_port.hpp"

namespace veltrane {

struct OcrOptions {
  // Threads for the work inside one recognition (OpenCV's pool, process
  // wide); 0 keeps OpenCV's default. One is the default because it measured
  // fastest on a 2-core machine: OpenCV's pool cannot give the recogniser's
  // small layers enough work to pay for the hand-over (bench/ocr measures 4,
  // 2 and 1).
  int threads = 1;
};

// The files a model folder must hold: the dictionary and the recogniser
// (rewritten at build time so that OpenCV runs it at any input width).
inline constexpr const char* kOcrDictionaryFile = "ppocr_keys_v1.txt";
inline constexpr const char* kOcrModelFile = "ppocr_rec.onnx";

// Loads every model once. Throws std::runtime_error naming the file when a
// model file is missing or unreadable.
std::unique_ptr<OcrEngine> make_ocr_engine(const std::filesystem::path& model_dir, const OcrOptions& options = {});

// The folder "models" beside the running executable, or beside one of its two
// parent folders (the build tree keeps programs in sub-folders); the first
// candidate when none holds the dictionary.
std::filesystem::path default_ocr_model_dir();

}  // namespace veltrane
