#pragma once
// The OCR engine behind the OcrEngine port: the PP-OCRv4 Chinese recogniser,
// as shipped, on ONNX Runtime (loaded at run time), with its own line finding.
#include <cstddef>
#include <filesystem>
#include <memory>

#include "base/build_config.hpp"
#include "ocr/ocr_port.hpp"
#include "ocr/segment_cache.hpp"

namespace veltrane {

struct OcrOptions {
  // Threads for one recognition: the line segments of a panel are read side
  // by side, each on one thread. Capped at the cores the process may use;
  // 0 means one per core.
  int threads = 0;
  // Segment readings kept (0: none), and the bytes of pixels they may hold.
  std::size_t cache_entries = 1024;
  std::size_t cache_bytes = 16u << 20;
  // The runtime library; empty: the file kOcrRuntimeFile in the folder that
  // holds the model folder (beside the program).
  std::filesystem::path runtime_library;
};

// The files a model folder must hold: the dictionary and the recogniser.
inline constexpr const char* kOcrDictionaryFile = "ppocr_keys_v1.txt";
inline constexpr const char* kOcrModelFile = "ch_PP-OCRv4_rec_infer.onnx";
// The runtime library of the system built for.
inline constexpr const char* kOcrRuntimeFile = build::kOcrRuntimeFile;

class PpOcrEngine : public OcrEngine {
 public:
  virtual int threads() const = 0;
  virtual SegmentCacheStats cache_stats() const = 0;
  virtual void clear_cache() = 0;
};

// Loads the runtime and the model once. Throws std::runtime_error naming the
// file when the runtime library or a model file is missing or unusable.
std::unique_ptr<PpOcrEngine> make_ocr_engine(const std::filesystem::path& model_dir, const OcrOptions& options = {});

// Keeps ONNX Runtime from collecting and sending usage telemetry: sets its
// opt-out variable in the environment. make_ocr_engine does it too; a program
// that makes the engine on another thread calls this first, while no other
// thread reads the environment.
void keep_ocr_runtime_telemetry_off();

// The runtime library that make_ocr_engine loads for these options.
std::filesystem::path ocr_runtime_library(const std::filesystem::path& model_dir, const OcrOptions& options = {});

// The folder "models" beside the running executable; in a build tree, where
// programs sit in sub-folders, the one in the build folder (one or two
// folders up, a folder holding CMakeCache.txt). The first candidate when none
// holds the dictionary.
std::filesystem::path default_ocr_model_dir();

}  // namespace veltrane
