// The file code of POSIX systems (the Linux build): descriptors, fsync,
// rename, /proc/self/exe. util/files.cpp holds the part common to all systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "util/files.hpp"
#include "util/files_system.hpp"
#include "util/log.hpp"

namespace veltrane {
namespace fs = std::filesystem;
using namespace files_detail;

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    const int f = fd;
    fd = -1;
    return f;
  }
};

}  // namespace

namespace files_detail {

// The file a path names once every symbolic link at its end is followed,
// each relative link from its own folder. A link to nothing gives the path
// it points to, which the save then makes.
fs::path resolve_links(const fs::path& path) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit
  fs::path current = path;
  for (int hops = 0;; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    if (hops == kMaxLinks) fail_with(path, "无法写入", ELOOP);
    const fs::path next = fs::read_symlink(current, ec);
    if (ec) fail_with(path, "无法写入", ec.value());
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
}

void replace_through_temporary(const fs::path& path, const fs::path& target, bool exists, const fs::path& temp,
                               std::string_view bytes) {
  auto fail = [&](const std::string& what, const std::string& why) { fail_removing(temp, path, what, why); };

  struct stat old {};
  if (exists) {
    // A file without any write permission bit counts as read-only even for
    // root, who could otherwise replace it.
    if (::access(target.c_str(), W_OK) != 0) {
      const int err = errno;
      if (err == EACCES || err == EPERM) fail_with(path, "无法写入", file_read_only(target));
      fail_with(path, "无法写入", err);
    }
    if (::stat(target.c_str(), &old) != 0) fail_with(path, "无法写入", errno);
    if ((old.st_mode & 0222) == 0) fail_with(path, "无法写入", file_read_only(target));
    if (old.st_nlink > 1) {
      log::warning("files", "replacing " + path_to_utf8(target) + " gives it a file of its own; its other " +
                                std::to_string(old.st_nlink - 1) + " hard link(s) keep the old content");
    }
  }

  Fd fd{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (fd.fd < 0) {
    const int err = errno;
    if (err == EACCES || err == EPERM) fail_with(path, "无法写入", folder_not_writable(target.parent_path()));
    fail("无法创建临时文件以写入", reason(err));
  }
  if (exists) {
    // Owner first: changing it may clear the set-id bits that the mode then restores.
    struct stat now {};
    if (::fstat(fd.fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
      if (::fchown(fd.fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd.fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        log::warning("files", "cannot keep the owner of " + path_to_utf8(target) + ": " + reason(errno));
      }
    }
    if (::fchmod(fd.fd, old.st_mode & 07777) != 0) {
      log::warning("files", "cannot keep the mode of " + path_to_utf8(target) + ": " + reason(errno));
    }
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("无法写入", reason(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the name moves to it, so a crash after
  // the rename cannot leave an empty or partial file.
  if (::fsync(fd.fd) != 0) fail("无法写入磁盘", reason(errno));
  if (::close(fd.release()) != 0) fail("无法关闭", reason(errno));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    fail("无法替换", err == EACCES || err == EPERM ? folder_not_writable(target.parent_path()) : reason(err));
  }
  // And the rename itself, so that the new name survives a crash.
  Fd folder{::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
}

}  // namespace files_detail

// No administrator rights to tell of, and so no path refused for them.
bool running_elevated() { return false; }

std::optional<std::string> write_refusal(const fs::path&) { return std::nullopt; }

std::optional<NewFile> NewFile::create(const fs::path& path) {
  // O_EXCL fails on any name that exists, a symbolic link included, so
  // nothing is followed; O_NOFOLLOW says so once more.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::nullopt;
    fail_with(path, "无法创建", errno);
  }
  return NewFile(path, fd);
}

void NewFile::close() noexcept {
  if (handle_ == -1) return;
  ::close(static_cast<int>(handle_));
  handle_ = -1;
}

void NewFile::write(std::string_view bytes) {
  if (handle_ == -1) fail_with(path_, "无法写入", EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_with(path_, "无法写入", errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

fs::path executable_folder() {
  std::error_code ec;
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

std::string read_file_bytes(const fs::path& path, std::uintmax_t max_bytes) {
  std::string data;
  // Non-blocking, so that opening a FIFO without a writer does not wait; the
  // type is checked on the open file, so nothing can be swapped in between.
  Fd fd{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (fd.fd < 0) fail_with(path, "无法打开", errno);
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) fail_with(path, "无法读取", errno);
  if (S_ISDIR(st.st_mode)) fail_with(path, "无法读取", EISDIR);
  if (!S_ISREG(st.st_mode)) fail_with(path, "无法读取", kNotRegular);
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) fail_with(path, "无法读取", too_big(max_bytes));
  data.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_with(path, "无法读取", errno);
    }
    if (got == 0) break;
    data.append(chunk, static_cast<std::size_t>(got));
    // The file may have grown since it was measured.
    if (data.size() > max_bytes) fail_with(path, "无法读取", too_big(max_bytes));
  }
  return data;
}

}  // namespace veltrane
