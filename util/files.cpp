#include "util/files.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#include "util/local_time.hpp"
#include "util/log.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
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

fs::path path_from_utf8(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempHexDigits = 16;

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
      return "文件正被其他程序占用（例如表格软件或杀毒软件），请关闭它后再试";
    case ENAMETOOLONG: return "路径太长";
    case EMFILE:
    case ENFILE: return "打开的文件太多";
    case EIO: return "读写出错";
    case ELOOP: return "符号链接层数太多或成环";
    case ENXIO: return "不是普通文件（可能是管道、设备或套接字）";
    default: return std::generic_category().message(err);
  }
}

[[noreturn]] void fail_with(const fs::path& path, const std::string& what, const std::string& why) {
  throw std::runtime_error(what + " " + path_to_utf8(path) + ": " + why);
}
[[noreturn]] void fail_with(const fs::path& path, const std::string& what, int err) {
  fail_with(path, what, reason(err));
}

const std::string kNotRegular = "不是普通文件（可能是管道、设备或套接字）";

std::string too_big(std::uintmax_t max_bytes) {
  const std::string limit = max_bytes % (1u << 20) == 0 ? std::to_string(max_bytes >> 20) + " MB"
                                                          : std::to_string(max_bytes) + " 字节";
  return "文件太大（超过 " + limit + "），不是本程序的文件";
}

// "<name>.<16 lowercase hex digits>.tmp", in the target's folder.
fs::path temp_path_for(const fs::path& target) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(rng()));
  fs::path temp = target;
  temp += suffix;
  return temp;
}

// Removes what earlier saves of `target` that were killed left behind. Only
// regular files of exactly our temporary's pattern go; failures are ignored
// (a temporary that another writer holds open on Windows stays).
void sweep_stale_temporaries(const fs::path& target) {
  const std::string name = path_to_utf8(target.filename());
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_of(path_to_utf8(it->path().filename()), name)) continue;
    std::error_code entry_ec;
    if (it->symlink_status(entry_ec).type() != fs::file_type::regular) continue;
    if (fs::remove(it->path(), entry_ec)) {
      log::info("files", "removed a temporary left by an interrupted save: " + path_to_utf8(it->path()));
    }
  }
}

#ifdef _WIN32

// A Windows error as one of the reasons above.
std::string win_reason(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return reason(ENOENT);
    case ERROR_ACCESS_DENIED: return reason(EACCES);
    case ERROR_WRITE_PROTECT: return reason(EROFS);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return reason(EBUSY);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return reason(ENOSPC);
    case ERROR_FILENAME_EXCED_RANGE: return reason(ENAMETOOLONG);
    case ERROR_TOO_MANY_OPEN_FILES: return reason(EMFILE);
    case ERROR_DIRECTORY: return reason(ENOTDIR);
    case ERROR_CANT_RESOLVE_FILENAME: return reason(ELOOP);
    default: return reason(EIO) + "（Windows 错误 " + std::to_string(code) + "）";
  }
}

[[noreturn]] void fail_with_win(const fs::path& path, const std::string& what, DWORD code) {
  fail_with(path, what, win_reason(code));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!valid()) return true;
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// Another program (a spreadsheet, an antivirus scanner, a backup tool) may
// hold the file for a moment: such an attempt is repeated for about a second.
// Gives whether the attempt succeeded; GetLastError() tells why it failed.
template <class Attempt>
bool retry_while_in_use(Attempt attempt) {
  constexpr int kAttempts = 20;
  constexpr DWORD kWaitMs = 50;
  for (int n = 1;; ++n) {
    if (attempt()) return true;
    const DWORD err = GetLastError();
    if ((err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) || n == kAttempts) {
      SetLastError(err);
      return false;
    }
    Sleep(kWaitMs);
  }
}

HANDLE open_existing(const fs::path& path, DWORD access, DWORD flags) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

// Whether another program holds the file open without letting it be deleted.
// Keeps the last error as it was.
bool is_held_open(const fs::path& path) {
  const DWORD err = GetLastError();
  Handle probe(open_existing(path, DELETE, FILE_FLAG_BACKUP_SEMANTICS));
  const bool held = !probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
  SetLastError(err);
  return held;
}

// Whether the entry a path names (itself, not followed) is a symbolic link,
// junction or mount point. Other reparse points (files kept in the cloud,
// deduplicated files) are files like any other; one whose kind cannot be told
// counts as a link (Wine shows a Unix symbolic link as a reparse point by its
// path, but without one by its handle).
bool is_name_surrogate(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  Handle h(open_existing(path, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!h.valid() || !GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &info, sizeof info)) return true;
  const bool harmless = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && info.ReparseTag != 0 &&
                        !IsReparseTagNameSurrogate(info.ReparseTag);
  return !harmless;
}

// Throws, and logs why, when write_refusal refuses the path.
void refuse_if_linked(const fs::path& path, const std::string& what) {
  if (const auto why = write_refusal(path)) {
    log::warning("files", "refused to write " + path_to_utf8(path) + ": " + *why);
    fail_with(path, what, *why);
  }
}

// The file that a path names once every link and junction is followed; the
// path itself when it is none or its target does not exist yet. While the
// program runs elevated a link on the way is refused instead.
fs::path resolve_links(const fs::path& path) {
  refuse_if_linked(path, "无法写入");
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  Handle h(open_existing(path, 0, FILE_FLAG_BACKUP_SEMANTICS));
  if (!h.valid()) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return path;  // a link to nothing yet
    fail_with_win(path, "无法写入", err);
  }
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) fail_with_win(path, "无法写入", GetLastError());
    if (n < buffer.size()) {
      buffer.resize(n);
      return fs::path(buffer);
    }
    buffer.resize(n);
  }
}

#else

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

#endif

}  // namespace

bool is_temporary_of(std::string_view name, std::string_view target_name) {
  if (name.size() != target_name.size() + 1 + kTempHexDigits + kTempSuffix.size()) return false;
  if (!name.starts_with(target_name) || !name.ends_with(kTempSuffix)) return false;
  name.remove_prefix(target_name.size());
  if (name.front() != '.') return false;
  for (char c : name.substr(1, kTempHexDigits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool running_elevated() {
#ifdef _WIN32
  static const bool elevated = [] {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;  // cannot tell: the careful answer
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool told = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != 0;
    CloseHandle(token);
    return !told || elevation.TokenIsElevated != 0;
  }();
  return elevated;
#else
  return false;
#endif
}

std::optional<std::string> write_refusal(const fs::path& path) {
#ifdef _WIN32
  if (!running_elevated()) return std::nullopt;
  std::error_code ec;
  const fs::path full = fs::absolute(path, ec);
  if (ec) return ec.message();
  // Every step from the drive down, the file itself included; the drive's
  // own root is where the user chose to be.
  fs::path walked = full.root_path();
  for (const fs::path& part : full.relative_path()) {
    if (part.empty()) continue;
    walked /= part;
    if (is_name_surrogate(walked)) {
      return "路径中的 " + path_to_utf8(walked) +
             " 是符号链接、联接点或挂载点。程序以管理员身份运行，不会经过链接写入文件；请把文件放在普通文件夹中（或删除该链接）后再试";
    }
  }
#else
  (void)path;
#endif
  return std::nullopt;
}

std::optional<NewFile> NewFile::create(const fs::path& path) {
#ifdef _WIN32
  refuse_if_linked(path, "无法创建");
  // Opening the reparse point itself: a link already at the name makes the
  // creation fail rather than create its target.
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::nullopt;
    fail_with_win(path, "无法创建", err);
  }
  return NewFile(path, reinterpret_cast<std::intptr_t>(h));
#else
  // O_EXCL fails on any name that exists, a symbolic link included, so
  // nothing is followed; O_NOFOLLOW says so once more.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return std::nullopt;
    fail_with(path, "无法创建", errno);
  }
  return NewFile(path, fd);
#endif
}

NewFile::NewFile(NewFile&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = -1;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

NewFile::~NewFile() { close(); }

void NewFile::close() noexcept {
  if (handle_ == -1) return;
#ifdef _WIN32
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
  ::close(static_cast<int>(handle_));
#endif
  handle_ = -1;
}

void NewFile::write(std::string_view bytes) {
  if (handle_ == -1) fail_with(path_, "无法写入", EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
#ifdef _WIN32
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      fail_with_win(path_, "无法写入", GetLastError());
    }
    done += written;
#else
    const ssize_t n = ::write(static_cast<int>(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_with(path_, "无法写入", errno);
    }
    done += static_cast<std::size_t>(n);
#endif
  }
}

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

std::string read_file_bytes(const fs::path& path, std::uintmax_t max_bytes) {
  std::string data;
#ifdef _WIN32
  std::error_code ec;
  if (fs::is_directory(path, ec)) fail_with(path, "无法读取", EISDIR);
  HANDLE opened = INVALID_HANDLE_VALUE;
  retry_while_in_use([&] {
    opened = open_existing(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
    return opened != INVALID_HANDLE_VALUE;
  });
  Handle h(opened);
  if (!h.valid()) fail_with_win(path, "无法打开", GetLastError());
  if (GetFileType(h.get()) != FILE_TYPE_DISK) fail_with(path, "无法读取", kNotRegular);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size)) fail_with_win(path, "无法读取", GetLastError());
  if (static_cast<std::uintmax_t>(size.QuadPart) > max_bytes) fail_with(path, "无法读取", too_big(max_bytes));
  data.reserve(static_cast<std::size_t>(size.QuadPart));
  char chunk[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), chunk, sizeof chunk, &got, nullptr)) fail_with_win(path, "无法读取", GetLastError());
    if (got == 0) break;
    data.append(chunk, got);
    if (data.size() > max_bytes) fail_with(path, "无法读取", too_big(max_bytes));
  }
#else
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
#endif
  return data;
}

void write_file_atomically(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  const fs::path given = path.is_absolute() ? path : fs::current_path() / path;
  const fs::path target = resolve_links(given);
  const auto status = fs::status(target, ec);
  if (fs::is_directory(status)) fail_with(path, "无法写入", EISDIR);
  const bool exists = fs::exists(status);

  sweep_stale_temporaries(target);
  const fs::path temp = temp_path_for(target);
  auto fail = [&](const std::string& what, const std::string& why) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    fail_with(path, what, why);
  };

#ifdef _WIN32
  DWORD kept_attributes = 0;
  if (exists) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      fail_with(path, "无法写入", EACCES);
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      kept_attributes = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }
    Handle existing(open_existing(target, 0, FILE_FLAG_BACKUP_SEMANTICS));
    BY_HANDLE_FILE_INFORMATION info{};
    if (existing.valid() && GetFileInformationByHandle(existing.get(), &info) && info.nNumberOfLinks > 1) {
      log::warning("files", "replacing " + path_to_utf8(target) + " gives it a file of its own; its other " +
                                std::to_string(info.nNumberOfLinks - 1) + " hard link(s) keep the old content");
    }
  }
  {
    Handle out(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           (kept_attributes ? kept_attributes : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr));
    if (!out.valid()) fail_with_win(path, "无法创建临时文件以写入", GetLastError());
    std::size_t done = 0;
    while (done < bytes.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      DWORD written = 0;
      if (!WriteFile(out.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
        const DWORD err = GetLastError();
        out.close();
        fail("无法写入", win_reason(err));
      }
      done += written;
    }
    // The data reaches the disk before the name moves to it, so a crash
    // after the rename cannot leave an empty or partial file.
    if (!FlushFileBuffers(out.get())) {
      const DWORD err = GetLastError();
      out.close();
      fail("无法写入磁盘", win_reason(err));
    }
    if (!out.close()) fail("无法关闭", win_reason(GetLastError()));
  }
  if (!retry_while_in_use([&] {
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        // Replacing a file that another program holds open may be refused
        // as access denied rather than as a sharing violation; asking for
        // the right to delete it tells which.
        if (GetLastError() == ERROR_ACCESS_DENIED && is_held_open(target)) SetLastError(ERROR_SHARING_VIOLATION);
        return false;
      })) {
    fail("无法替换", win_reason(GetLastError()));
  }
#else
  struct stat old {};
  if (exists) {
    // A file without any write permission bit counts as read-only even for
    // root, who could otherwise replace it.
    if (::access(target.c_str(), W_OK) != 0) fail_with(path, "无法写入", errno);
    if (::stat(target.c_str(), &old) != 0) fail_with(path, "无法写入", errno);
    if ((old.st_mode & 0222) == 0) fail_with(path, "无法写入", EACCES);
    if (old.st_nlink > 1) {
      log::warning("files", "replacing " + path_to_utf8(target) + " gives it a file of its own; its other " +
                                std::to_string(old.st_nlink - 1) + " hard link(s) keep the old content");
    }
  }

  Fd fd{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (fd.fd < 0) fail("无法创建临时文件以写入", reason(errno));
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
  if (::rename(temp.c_str(), target.c_str()) != 0) fail("无法替换", reason(errno));
  // And the rename itself, so that the new name survives a crash.
  Fd folder{::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
#endif
}

namespace {

// "YYYYMMDD-HHMMSS": the local time a backup was made, to the second.
constexpr std::size_t kStampLength = 15;

struct Backup {
  fs::path path;
  std::string stamp;
  long long number = 1;  // within its second, from 1
};

// The stamp and number of `name` when it names a backup of `target_name` of
// this kind: "<target_name>.<stamp>[-<number>].<kind>".
std::optional<Backup> parse_backup_name(std::string_view name, std::string_view target_name, std::string_view kind) {
  if (!name.starts_with(target_name)) return std::nullopt;
  name.remove_prefix(target_name.size());
  if (!name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  if (name.size() < kind.size() + 1 || !name.ends_with(kind) || name[name.size() - kind.size() - 1] != '.') {
    return std::nullopt;
  }
  name.remove_suffix(kind.size() + 1);
  if (name.size() < kStampLength) return std::nullopt;
  auto digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::string_view stamp = name.substr(0, kStampLength);
  if (!digits(stamp.substr(0, 8)) || stamp[8] != '-' || !digits(stamp.substr(9))) return std::nullopt;
  Backup backup;
  backup.stamp = std::string(stamp);
  std::string_view rest = name.substr(kStampLength);
  if (!rest.empty()) {
    if (rest.front() != '-' || rest.size() > 7 || !digits(rest.substr(1))) return std::nullopt;
    backup.number = std::stoll(std::string(rest.substr(1)));
  }
  return backup;
}

fs::path backup_folder_of(const fs::path& target) { return target.parent_path() / kBackupFolder; }

// The target's backups of one kind, oldest first (by their names' time and
// number, not by the files' dates, which copies and unpacking change).
std::vector<Backup> list_backups(const fs::path& target, std::string_view kind) {
  const std::string name = path_to_utf8(target.filename());
  std::vector<Backup> found;
  std::error_code ec;
  for (fs::directory_iterator it(backup_folder_of(target), ec), end; !ec && it != end; it.increment(ec)) {
    std::optional<Backup> backup = parse_backup_name(path_to_utf8(it->path().filename()), name, kind);
    std::error_code entry_ec;
    if (!backup || it->symlink_status(entry_ec).type() != fs::file_type::regular) continue;
    backup->path = it->path();
    found.push_back(std::move(*backup));
  }
  std::sort(found.begin(), found.end(), [](const Backup& a, const Backup& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.number < b.number;
  });
  return found;
}

// Copies `bytes` (the target's content) into a new backup; throws
// std::runtime_error naming the target and why it could not.
fs::path make_backup(const fs::path& target, std::string_view kind, std::string_view bytes) {
  const fs::path folder = backup_folder_of(target);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    fail_with(target, "无法备份", "无法创建备份文件夹 " + path_to_utf8(folder) + "（" +
                                       (ec ? reason(ec.value()) : std::string("同名的文件挡住了它")) + "）；文件未改动");
  }
  const std::string stamp = format_local_time(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
  // After every backup of this second, also when earlier ones were removed.
  long long number = 1;
  for (const Backup& backup : list_backups(target, kind)) {
    if (backup.stamp == stamp) number = std::max(number, backup.number + 1);
  }
  fs::path backup;
  for (;; ++number) {
    std::string name = path_to_utf8(target.filename()) + "." + stamp;
    if (number > 1) name += "-" + std::to_string(number);
    name += "." + std::string(kind);
    backup = folder / path_from_utf8(name);
    if (!fs::exists(fs::symlink_status(backup, ec))) break;
  }
  try {
    write_file_atomically(backup, bytes);
  } catch (const std::runtime_error& e) {
    fail_with(target, "无法备份", std::string(e.what()) + "；文件未改动");
  }
  return backup;
}

void remove_oldest_backups(const fs::path& target, std::string_view kind, std::size_t generations) {
  std::vector<Backup> backups = list_backups(target, kind);
  for (std::size_t i = 0; i + generations < backups.size(); ++i) {
    std::error_code ec;
    if (!fs::remove(backups[i].path, ec) || ec) {
      log::warning("files", "cannot remove the old backup " + path_to_utf8(backups[i].path) + ": " +
                                (ec ? reason(ec.value()) : std::string("gone already")));
    }
  }
}

fs::path absolute_target(const fs::path& path) {
  return resolve_links(path.is_absolute() ? path : fs::current_path() / path);
}

}  // namespace

void write_file_keeping_backups(const fs::path& path, std::string_view bytes, std::size_t generations) {
  const fs::path target = absolute_target(path);
  std::error_code ec;
  const bool backed_up = generations > 0 && fs::is_regular_file(fs::status(target, ec));
  if (backed_up) {
    std::string previous;
    try {
      previous = read_file_bytes(target);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error("无法备份原文件，文件未改动：" + std::string(e.what()));
    }
    make_backup(target, "bak", previous);
  }
  write_file_atomically(path, bytes);
  if (backed_up) remove_oldest_backups(target, "bak", generations);
}

std::optional<fs::path> keep_damaged_copy(const fs::path& path, std::size_t generations) {
  try {
    const fs::path target = absolute_target(path);
    const std::string bytes = read_file_bytes(target);
    const std::vector<Backup> earlier = list_backups(target, "damaged");
    if (!earlier.empty()) {
      try {
        if (read_file_bytes(earlier.back().path) == bytes) return earlier.back().path;
      } catch (const std::runtime_error&) {
        // Unreadable: a fresh copy is made.
      }
    }
    fs::path copy = make_backup(target, "damaged", bytes);
    remove_oldest_backups(target, "damaged", std::max<std::size_t>(generations, 1));
    log::warning("files", "kept the unusable " + path_to_utf8(target) + " as " + path_to_utf8(copy));
    return copy;
  } catch (const std::exception& e) {
    log::warning("files", std::string("cannot keep a copy of an unusable file: ") + e.what());
    return std::nullopt;
  }
}

std::vector<fs::path> backups_of(const fs::path& path, std::string_view kind) {
  fs::path target;
  try {
    target = absolute_target(path);
  } catch (const std::runtime_error&) {
    target = path.is_absolute() ? path : fs::current_path() / path;
  }
  std::vector<fs::path> paths;
  for (Backup& backup : list_backups(target, kind)) paths.push_back(std::move(backup.path));
  return paths;
}

}  // namespace veltrane
