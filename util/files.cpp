#include "util/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veltrane {
namespace fs = std::filesystem;

std::string path_to_utf8(const fs::path& path) {
  const auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

namespace {

// The reason for a failed file operation, in the words of the program's boxes.
std::string reason(int err) {
  switch (err) {
    case ENOENT: return "文件或文件夹不存在";
    case EACCES:
    case EPERM: return "没有权限 (文件可能是只读的)";
    case EISDIR: return "这是一个文件夹";
    case ENOTDIR: return "路径中有一段不是文件夹";
    case ENOSPC: return "磁盘空间不足";
    case EROFS: return "磁盘是只读的";
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return "文件正被其他程序占用";
    case ENAMETOOLONG: return "路径太长";
    case EMFILE:
    case ENFILE: return "打开的文件太多";
    case EIO: return "读写出错";
    default: return std::generic_category().message(err);
  }
}

std::string describe(const fs::path& path, const std::string& what, int err) {
  return what + " " + path_to_utf8(path) + ": " + reason(err);
}

std::string temp_name_for(const fs::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(rng()));
  return target.filename().string() + suffix;
}

}  // namespace

fs::path executable_folder() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return fs::path(buffer).parent_path();
#else
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
#endif
}

std::string read_file_bytes(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    throw std::runtime_error(describe(path, "无法读取", EISDIR));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(describe(path, "无法打开", errno ? errno : ENOENT));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(describe(path, "无法读取", errno ? errno : EIO));
  return data;
}

void write_file_atomically(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  const fs::path target = path.is_absolute() ? path : fs::current_path() / path;
  const auto status = fs::status(target, ec);
  if (fs::is_directory(status)) throw std::runtime_error(describe(path, "无法写入", EISDIR));

#ifdef _WIN32
  if (fs::exists(status)) {
    const DWORD attrs = GetFileAttributesW(target.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY)) {
      throw std::runtime_error(describe(path, "无法写入", EACCES));
    }
  }
#else
  if (fs::exists(status)) {
    // A file without any write permission bit counts as read-only even for
    // root, who could otherwise replace it.
    struct stat st {};
    if (::access(target.c_str(), W_OK) != 0) throw std::runtime_error(describe(path, "无法写入", errno));
    if (::stat(target.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) {
      throw std::runtime_error(describe(path, "无法写入", EACCES));
    }
  }
#endif

  const fs::path temp = target.parent_path() / temp_name_for(target);
  auto fail = [&](const std::string& what, int err) {
    fs::remove(temp, ec);
    throw std::runtime_error(describe(path, what, err));
  };

#ifdef _WIN32
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) fail("无法创建临时文件以写入", errno ? errno : EACCES);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) fail("无法写入", errno ? errno : EIO);
  }
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    switch (GetLastError()) {
      case ERROR_SHARING_VIOLATION:
      case ERROR_LOCK_VIOLATION: fail("无法替换", EBUSY); break;  // open in another program
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL: fail("无法替换", ENOSPC); break;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND: fail("无法替换", ENOENT); break;
      default: fail("无法替换", EACCES); break;
    }
  }
#else
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail("无法创建临时文件以写入", errno);
  // Keep the mode of the file being replaced.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      fail("无法写入", err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    fail("无法写入磁盘", err);
  }
  if (::close(fd) != 0) fail("无法关闭", errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("无法替换", errno);
#endif
}

}  // namespace veltrane
