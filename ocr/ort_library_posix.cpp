// ONNX Runtime on the Linux build: dlopen, and its telemetry switched off
// through the environment.
#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>

#include "ocr/ort_library.hpp"
#include "ocr/ort_runtime.hpp"
#include "util/files.hpp"

namespace veltrane::ort {

OrtGetApiBaseFn open_ort_library(const std::filesystem::path& file) {
  // RTLD_LOCAL keeps the runtime's symbols (its own protobuf among them) away
  // from the program's.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    throw std::runtime_error("无法加载 OCR 运行库 " + path_to_utf8(file) + ": " + (why ? why : "未知原因"));
  }
  auto entry = reinterpret_cast<OrtGetApiBaseFn>(dlsym(handle, kGetApiBaseSymbol));
  if (!entry) throw std::runtime_error("OCR 运行库 " + path_to_utf8(file) + " 中没有 " + kGetApiBaseSymbol);
  return entry;
}

void keep_telemetry_off() { setenv("ORT_DISABLE_TELEMETRY", "1", 0); }

}  // namespace veltrane::ort
