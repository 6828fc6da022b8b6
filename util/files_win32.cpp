// The file code of Windows: wide paths through CreateFileW, the waits for a
// file that another program holds, reparse points, elevation.
// util/files.cpp holds the part common to all systems.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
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

// A Windows error as one of the reasons of files_detail::reason.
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

// The final path of an open file, without the "\\?\" prefix; empty when it
// cannot be told.
std::wstring final_path_of(HANDLE h) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  if (buffer.starts_with(L"\\\\?\\")) buffer.erase(0, 4);
  return buffer;
}

// Why the open file `h` is not `name` in `folder` (compared by the final
// paths of both, which no link leaves unchanged), or nothing when it is. Used
// while elevated to catch a folder swapped for a junction between the checks
// and the write.
std::optional<std::string> outside_folder(HANDLE h, const fs::path& folder, const fs::path& name) {
  Handle dir(open_existing(folder, FILE_READ_ATTRIBUTES, FILE_FLAG_BACKUP_SEMANTICS));
  const std::wstring folder_final = dir.valid() ? final_path_of(dir.get()) : std::wstring();
  const std::wstring file_final = final_path_of(h);
  if (folder_final.empty() || file_final.empty()) return "无法确认文件写入的位置";
  const std::wstring expected = (fs::path(folder_final) / name).wstring();
  if (CompareStringOrdinal(file_final.c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL) return std::nullopt;
  return "写入的位置 " + path_to_utf8(fs::path(file_final)) + " 不是 " + path_to_utf8(folder / name) +
         "：路径中的文件夹在检查之后被换成了链接或联接点。程序以管理员身份运行，不会写到别处；请检查该文件夹后再试";
}

}  // namespace

namespace files_detail {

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

void replace_through_temporary(const fs::path& path, const fs::path& target, bool exists, const fs::path& temp,
                               std::string_view bytes) {
  auto fail = [&](const std::string& what, const std::string& why) { fail_removing(temp, path, what, why); };

  DWORD kept_attributes = 0;
  if (exists) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
      fail_with(path, "无法写入", file_read_only(target));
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
    Handle out(CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                           (kept_attributes ? kept_attributes : FILE_ATTRIBUTE_NORMAL) | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr));
    if (!out.valid()) {
      const DWORD err = GetLastError();
      if (err == ERROR_ACCESS_DENIED) fail_with(path, "无法写入", folder_not_writable(target.parent_path()));
      fail_with_win(path, "无法创建临时文件以写入", err);
    }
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
    // While elevated, the temporary must be where the checks looked: a
    // folder on the way swapped for a junction after write_refusal would
    // put it (and the rename after it) into another folder.
    if (running_elevated()) {
      if (const auto elsewhere = outside_folder(out.get(), target.parent_path(), temp.filename())) {
        FILE_DISPOSITION_INFO gone{TRUE};
        SetFileInformationByHandle(out.get(), FileDispositionInfo, &gone, sizeof gone);
        out.close();
        fail_with(path, "无法写入", *elsewhere);
      }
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
}

}  // namespace files_detail

bool running_elevated() {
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
}

std::optional<std::string> write_refusal(const fs::path& path) {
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
  return std::nullopt;
}

std::optional<NewFile> NewFile::create(const fs::path& path) {
  refuse_if_linked(path, "无法创建");
  // Opening the reparse point itself: a link already at the name makes the
  // creation fail rather than create its target.
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::nullopt;
    fail_with_win(path, "无法创建", err);
  }
  if (running_elevated()) {
    std::error_code ec;
    const fs::path full = fs::absolute(path, ec);
    if (const auto elsewhere = outside_folder(h, full.parent_path(), full.filename())) {
      FILE_DISPOSITION_INFO gone{TRUE};
      SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
      CloseHandle(h);
      fail_with(path, "无法创建", *elsewhere);
    }
  }
  return NewFile(path, reinterpret_cast<std::intptr_t>(h));
}

void NewFile::close() noexcept {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

void NewFile::write(std::string_view bytes) {
  if (handle_ == -1) fail_with(path_, "无法写入", EBADF);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      fail_with_win(path_, "无法写入", GetLastError());
    }
    done += written;
  }
}

fs::path executable_folder() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return fs::path(buffer).parent_path();
}

std::string read_file_bytes(const fs::path& path, std::uintmax_t max_bytes) {
  std::string data;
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
  return data;
}

}  // namespace veltrane
