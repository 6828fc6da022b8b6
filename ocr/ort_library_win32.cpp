// ONNX Runtime on Windows: LoadLibraryExW from the program's own folder and
// System32 only. Its telemetry goes to the system's event tracing, which
// Runtime::load switches off; the environment has nothing to set.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdexcept>
#include <string>

#include "ocr/ort_library.hpp"
#include "ocr/ort_runtime.hpp"
#include "util/files.hpp"

namespace veltrane::ort {
namespace {

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
  return path_to_utf8(std::filesystem::path(wide)) + " (" + std::to_string(code) + ")";
}

}  // namespace

// By its absolute path, with the libraries it needs (the Visual C++ runtime)
// looked for beside it and in System32 only: never in the working folder or
// on the user's PATH.
OrtGetApiBaseFn open_ort_library(const std::filesystem::path& file) {
  const auto absolute = std::filesystem::absolute(file);
  HMODULE module = LoadLibraryExW(absolute.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    const DWORD code = GetLastError();
    // 126: the library itself was found, so a library it needs is missing
    // (usually the Visual C++ runtime, MSVCP140.dll and VCRUNTIME140.dll).
    throw std::runtime_error("无法加载 OCR 运行库 " + path_to_utf8(file) + ": " + system_message(code) +
                             (code == ERROR_MOD_NOT_FOUND ? "，可能缺少 Visual C++ 运行库" : ""));
  }
  auto entry = reinterpret_cast<OrtGetApiBaseFn>(reinterpret_cast<void*>(GetProcAddress(module, kGetApiBaseSymbol)));
  if (!entry) throw std::runtime_error("OCR 运行库 " + path_to_utf8(file) + " 中没有 " + kGetApiBaseSymbol);
  return entry;
}

void keep_telemetry_off() {}

}  // namespace veltrane::ort
