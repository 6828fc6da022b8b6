#pragma once
// Opening the ONNX Runtime library: one source file per system
// (ort_library_posix.cpp, ort_library_win32.cpp), chosen by CMake.
#include <filesystem>

#include "ocr/ort_c_api.hpp"

namespace veltrane::ort {

// Loads the library file and finds its entry point OrtGetApiBase. Throws
// std::runtime_error naming the file and the system's reason.
OrtGetApiBaseFn open_ort_library(const std::filesystem::path& file);

}  // namespace veltrane::ort
