#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/win32/win32_core.hpp"
#include "util/log.hpp"

namespace veltrane::win32 {

namespace {

// A function of a system library, or null when the library or the function
// is missing on this system. The library comes from System32 only.
template <class Fn>
Fn system_function(const wchar_t* library, const char* name) {
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  Fn function = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
  if (!function) log::debug("win32", std::string(name) + " is not available on this system");
  return function;
}

}  // namespace

void make_dpi_aware() {
  using SetAwareness = HRESULT(WINAPI*)(int);
  using SetAware = BOOL(WINAPI*)();
  constexpr int kPerMonitorDpiAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
  // The result is not examined: E_ACCESSDENIED means that the process is
  // already aware (set by its manifest, or by Wine).
  if (auto set = system_function<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness")) {
    set(kPerMonitorDpiAware);
  } else if (auto set_aware = system_function<SetAware>(L"user32.dll", "SetProcessDPIAware")) {
    set_aware();
  }
}

bool is_admin() {
  using IsAdmin = BOOL(WINAPI*)();
  auto check = system_function<IsAdmin>(L"shell32.dll", "IsUserAnAdmin");
  return check && check();
}

bool relaunch_elevated() {
  using Execute = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
  auto execute = system_function<Execute>(L"shell32.dll", "ShellExecuteW");
  if (!execute) return false;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) {
      log::warning("win32", with_last_error("GetModuleFileNameW failed"));
      return false;
    }
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // The elevated copy starts in this process's current folder, where the
  // user's config.json, weapon_data.csv and Jiucuo.json are; without it,
  // Windows may start it in the system folder.
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(DWORD(folder.size()), folder.data());
    if (n == 0) {
      log::warning("win32", with_last_error("GetCurrentDirectoryW failed"));
      return false;
    }
    if (n < folder.size()) {
      folder.resize(n);
      break;
    }
    folder.resize(n);  // n is the size needed, terminator included
  }
  const auto result = execute(nullptr, L"runas", path.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(result) <= 32) {
    log::warning("win32", "ShellExecuteW(runas) failed (code " + std::to_string(reinterpret_cast<INT_PTR>(result)) + ")");
    return false;
  }
  return true;
}

void set_app_user_model_id(const std::string& utf8_id) {
  using SetId = HRESULT(WINAPI*)(PCWSTR);
  if (auto set = system_function<SetId>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID")) {
    set(utf8_to_wide(utf8_id).c_str());
  }
}

}  // namespace veltrane::win32
