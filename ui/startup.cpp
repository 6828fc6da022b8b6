#include "ui/startup.hpp"

#include <cstdlib>
#include <typeinfo>

#if defined(__GNUC__)
#include <cxxabi.h>
#endif

#include "util/log.hpp"

namespace veltrane::ui {

namespace {

// The type of the exception being handled, as readable as the platform makes it.
std::string current_failure_kind() {
#if defined(__GNUC__)
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string kind = status == 0 && name ? name : type->name();
    std::free(name);
    return kind;
  }
#endif
  return "exception";
}

}  // namespace

bool run_as_admin(ProcessSetup& process) noexcept {
  try {
    if (process.is_admin()) return true;
    process.relaunch_elevated();
  } catch (...) {
  }
  return false;
}

std::string failure_report(std::exception_ptr failure) {
  if (!failure) return "未知错误";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
#if defined(__GNUC__)
    const std::string kind = current_failure_kind();
#else
    // MSVC's names are readable already, with the kind of type in front:
    // "class std::runtime_error".
    std::string kind = typeid(e).name();
    for (const std::string prefix : {"class ", "struct "}) {
      if (kind.rfind(prefix, 0) == 0) kind.erase(0, prefix.size());
    }
#endif
    return kind + ": " + e.what();
  } catch (...) {
    return current_failure_kind();
  }
}

void handle_exception(std::exception_ptr failure, MessageBoxes& boxes) noexcept {
  try {
    const std::string report = failure_report(failure);
    log::error("veltrane", report);
    boxes.show(BoxKind::error, "运行错误", report);
  } catch (...) {
  }
}

}  // namespace veltrane::ui
