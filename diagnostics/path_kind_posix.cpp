#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "diagnostics/path_kind.hpp"

namespace veltrane {

PathKind path_kind(const std::filesystem::path& path, std::string& error) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::missing;
    error = std::strerror(errno);
    return PathKind::other;
  }
  if (S_ISLNK(info.st_mode)) return PathKind::link;
  if (S_ISREG(info.st_mode)) return PathKind::file;
  if (S_ISDIR(info.st_mode)) return PathKind::folder;
  return PathKind::other;
}

}  // namespace veltrane
