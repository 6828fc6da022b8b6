#include "app/windows/process_guard.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "util/log.hpp"

namespace veltrane::windows {

void restrict_dll_search() noexcept {
  // Windows 8 and later (and 7 with KB2533623) have it; Qt 6 needs Windows 10.
  if (!SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    log::error("win32", "SetDefaultDllDirectories failed (" + std::to_string(GetLastError()) + ")");
  }
}

}  // namespace veltrane::windows
