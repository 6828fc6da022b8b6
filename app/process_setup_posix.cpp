// The process's set-up on Linux: libraries and Qt's plugins are found the
// system's usual way, and a crash is left to the system (a core dump where
// the user has them on), so each step has nothing to do.
#include "app/process_setup.hpp"

namespace veltrane::process_setup {

void restrict_library_search() {}

void install_crash_handler() {}

std::optional<std::string> take_crash_notice() { return std::nullopt; }

}  // namespace veltrane::process_setup
