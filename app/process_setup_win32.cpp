// The process's set-up on Windows: the guards of app/windows/ and where Qt
// looks for its plugins.
#include "app/process_setup.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include "app/windows/process_guard.hpp"
#include "util/files.hpp"

namespace veltrane::process_setup {

void restrict_library_search() {
  windows::restrict_dll_search();
  qunsetenv("QT_PLUGIN_PATH");
  qunsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
  QCoreApplication::setLibraryPaths({QDir::fromNativeSeparators(QString::fromStdWString(executable_folder().wstring()))});
}

void install_crash_handler() { windows::install_crash_handler(); }

std::optional<std::string> take_crash_notice() { return windows::take_crash_notice(); }

}  // namespace veltrane::process_setup
