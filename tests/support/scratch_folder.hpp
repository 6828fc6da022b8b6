#pragma once
// Scratch folders for tests: fresh names under the system's temporary folder.
#include <filesystem>
#include <random>
#include <string>

namespace veltrane::testing {

// A path under the temporary folder that no other test run uses (a random
// name, since process ids are not portable and are reused).
inline std::filesystem::path unique_temp_path(const std::string& prefix) {
  std::random_device rd;
  return std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()) + std::to_string(rd()));
}

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    path_ = unique_temp_path("veltrane-test-");
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace veltrane::testing
