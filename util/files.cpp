// Reading and writing files: the part every system shares. The system's own
// half is files_posix.cpp or files_win32.cpp, which CMake chooses.
#include "util/files.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <system_error>

#include "util/files_system.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"

namespace veltrane {
namespace fs = std::filesystem;

std::string path_to_utf8(const fs::path& path) {
  const auto u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

fs::path path_from_utf8(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

namespace files_detail {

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

[[noreturn]] void fail_removing(const fs::path& temp, const fs::path& path, const std::string& what,
                                const std::string& why) {
  std::error_code ignored;
  fs::remove(temp, ignored);
  fail_with(path, what, why);
}

std::string too_big(std::uintmax_t max_bytes) {
  const std::string limit = max_bytes % (1u << 20) == 0 ? std::to_string(max_bytes >> 20) + " MB"
                                                          : std::to_string(max_bytes) + " 字节";
  return "文件太大（超过 " + limit + "），不是本程序的文件";
}

}  // namespace files_detail

using namespace files_detail;

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempHexDigits = 16;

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

void write_file_atomically(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  const fs::path given = path.is_absolute() ? path : fs::current_path() / path;
  const fs::path target = resolve_links(given);
  const auto status = fs::status(target, ec);
  if (fs::is_directory(status)) fail_with(path, "无法写入", EISDIR);
  const bool exists = fs::exists(status);

  sweep_stale_temporaries(target);
  replace_through_temporary(path, target, exists, temp_path_for(target), bytes);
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
