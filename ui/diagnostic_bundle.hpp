#pragma once
// The "生成诊断包" button's action: gathers what 诊断信息.txt says of the
// machine (Qt's screens, the game window through the platform's port), shows
// the list of what goes in, and writes the zip beside the program's files
// (diagnostics/bundle.hpp).
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/bundle.hpp"
#include "platform/ports.hpp"
#include "util/message_box.hpp"

namespace veltrane::ui {

inline constexpr const char* kBundleButtonText = "生成诊断包";

struct BundleSources {
  std::shared_ptr<WindowAccess> windows;
  // Whether a scan runs: the game window is then left to the scan.
  std::function<bool()> scanning;
  std::function<std::optional<ClientSize>()> calibrated_size;
  std::function<std::string()> ocr_state;
};

// The facts of this machine and program as they are now.
DiagnosticFacts gather_diagnostic_facts(const BundleSources& sources, const std::filesystem::path& working_folder);

// Asks with the list of what goes in; on yes writes the bundle into the
// working folder and says where (or why it could not). Gives the zips written.
std::vector<std::filesystem::path> make_diagnostic_bundle(MessageBoxes& boxes, const BundleSources& sources);

}  // namespace veltrane::ui
