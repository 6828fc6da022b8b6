// A Windows console program for process-guard-under-wine.sh: the DLL search
// that the program restricts first thing, and the evidence of a crash.
//
//   process_guard_probe load-planted [--restricted]   loads "planted.dll" by name
//   process_guard_probe load-runtime DLL               ONNX Runtime as the program loads it
//   process_guard_probe crash-access|crash-terminate|crash-stack
//                                                      crashes with the handler on
//   process_guard_probe notice                         the next start's notice
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <windows.h>

#include "app/windows/process_guard.hpp"
#include "ocr/ort_runtime.hpp"
#include "util/log.hpp"

// Uses up the stack: each call keeps a buffer alive across the next, and the
// end is never reached.
volatile int deepest = 1 << 30;
int recurse(int depth) {
  if (depth >= deepest) return 0;
  volatile char buffer[4096];
  buffer[0] = static_cast<char>(depth);
  return recurse(depth + 1) + buffer[0];
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "load-planted") {
    if (argc > 2 && std::strcmp(argv[2], "--restricted") == 0) veltrane::windows::restrict_dll_search();
    std::puts(LoadLibraryW(L"planted.dll") ? "loaded" : "not loaded");
    return 0;
  }
  if (mode == "load-runtime" && argc > 2) {
    veltrane::windows::restrict_dll_search();
    try {
      std::printf("ONNX Runtime %s\n", veltrane::ort::Runtime::load(argv[2]).version().c_str());
    } catch (const std::exception& e) {
      std::printf("%s\n", e.what());
    }
    return 0;
  }
  veltrane::log::open_file(veltrane::log::kFileName);
  veltrane::windows::install_crash_handler();
  if (mode == "crash-access") {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  } else if (mode == "crash-stack") {
    std::printf("%d\n", recurse(1));
  } else if (mode == "crash-terminate") {
    std::terminate();
  } else if (mode == "notice") {
    const auto notice = veltrane::windows::take_crash_notice();
    std::puts(notice ? notice->c_str() : "none");
    return 0;
  }
  return 2;
}
