#include "util/resources.hpp"

#include <mutex>
#include <string_view>

#include "base/build_config.hpp"
#include "util/files.hpp"

namespace veltrane::resources {
namespace fs = std::filesystem;

namespace {

std::mutex root_mutex;
std::optional<fs::path> root_override;

bool is_build_folder(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / "CMakeCache.txt", ec);
}

}  // namespace

fs::path program_folder() {
  fs::path folder = executable_folder();
  std::error_code ec;
  if (folder.empty()) folder = fs::current_path(ec);
  return folder;
}

fs::path beside_program(const fs::path& relative) {
  const fs::path program = program_folder();
  const fs::path beside = program / relative;
  std::error_code ec;
  if (fs::exists(beside, ec) || !build::kDevelopmentTree) return beside;
  for (const fs::path& dir : {program.parent_path(), program.parent_path().parent_path()}) {
    if (is_build_folder(dir) && fs::exists(dir / relative, ec)) return dir / relative;
  }
  return beside;
}

fs::path choose_resource_root(const std::vector<fs::path>& candidates, const fs::path& working_dir) {
  for (const auto& dir : candidates) {
    std::error_code ec;
    if (!dir.empty() && fs::is_directory(dir / kPictureFolder, ec)) return fs::absolute(dir, ec);
  }
  std::error_code ec;
  auto absolute = fs::absolute(working_dir, ec);
  return ec ? working_dir : absolute;
}

void set_resource_root(std::optional<fs::path> root) {
  std::lock_guard lock(root_mutex);
  root_override = std::move(root);
}

fs::path resource_path(const fs::path& relative) {
  std::vector<fs::path> candidates;
  {
    std::lock_guard lock(root_mutex);
    if (root_override) candidates.push_back(*root_override);
  }
  if (const fs::path program = executable_folder(); !program.empty()) candidates.push_back(program);
  if (build::kDevelopmentTree) candidates.push_back(path_from_utf8(build::kSourceFolder));
  std::error_code ec;
  return choose_resource_root(candidates, fs::current_path(ec)) / relative;
}

fs::path opencc_data_folder() {
  const std::string_view system_folder = build::kSystemOpenccDataFolder;
  return system_folder.empty() ? program_folder() : path_from_utf8(system_folder);
}

}  // namespace veltrane::resources
