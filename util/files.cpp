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
    case EPERM: return "没有权限";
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

std::string file_read_only(const fs::path& path) {
  return "文件是只读的：请在资源管理器中右键 " + path_to_utf8(path.filename()) +
         " →“属性”，取消勾选“只读”后再试";
}

std::string folder_not_writable(const fs::path& folder) {
  return "文件夹 " + path_to_utf8(folder) +
         " 不允许写入：请把程序和它的文件一起放到可以写入的文件夹（例如“文档”或桌面上的文件夹）中，"
         "或给当前用户该文件夹的写入权限后再试";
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

// A backup's name: "<file>.<sequence>.<UTC time>Z.<kind>", for instance
// "weapon_data.csv.000007.20261216-021132Z.bak". The sequence number, one
// more than the highest of the file's backups of that kind, orders them
// whatever the clock does (set back, a time zone changed, daylight saving's
// end); the time only tells the user when. Names of earlier versions,
// "<file>.<local time>[-n].<kind>", count as older than every numbered one.
constexpr std::size_t kStampLength = 15;  // "YYYYMMDD-HHMMSS"
constexpr std::size_t kSequenceDigits = 6;

struct Backup {
  fs::path path;
  long long sequence = 0;  // 0 for a name of the earlier kind
  std::string stamp;       // the earlier kind's local time
  long long number = 1;    // the earlier kind's number within its second
};

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_stamp(std::string_view text) {
  return text.size() == kStampLength && all_digits(text.substr(0, 8)) && text[8] == '-' && all_digits(text.substr(9));
}

// The order of `name` when it names a backup of `target_name` of this kind.
std::optional<Backup> parse_backup_name(std::string_view name, std::string_view target_name, std::string_view kind) {
  if (!name.starts_with(target_name)) return std::nullopt;
  name.remove_prefix(target_name.size());
  if (!name.starts_with('.')) return std::nullopt;
  name.remove_prefix(1);
  if (name.size() < kind.size() + 1 || !name.ends_with(kind) || name[name.size() - kind.size() - 1] != '.') {
    return std::nullopt;
  }
  name.remove_suffix(kind.size() + 1);
  Backup backup;
  // "<sequence>.<stamp>Z"
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    const std::string_view sequence = name.substr(0, dot);
    const std::string_view when = name.substr(dot + 1);
    if (sequence.size() < kSequenceDigits || sequence.size() > 15 || !all_digits(sequence)) return std::nullopt;
    if (when.size() != kStampLength + 1 || when.back() != 'Z' || !is_stamp(when.substr(0, kStampLength))) {
      return std::nullopt;
    }
    backup.sequence = std::stoll(std::string(sequence));
    if (backup.sequence == 0) return std::nullopt;
    return backup;
  }
  // "<local stamp>[-<number>]", as earlier versions named them.
  if (name.size() < kStampLength || !is_stamp(name.substr(0, kStampLength))) return std::nullopt;
  backup.stamp = std::string(name.substr(0, kStampLength));
  std::string_view rest = name.substr(kStampLength);
  if (!rest.empty()) {
    if (rest.front() != '-' || rest.size() > 7 || !all_digits(rest.substr(1))) return std::nullopt;
    backup.number = std::stoll(std::string(rest.substr(1)));
  }
  return backup;
}

bool older(const Backup& a, const Backup& b) {
  if (a.sequence != b.sequence) return a.sequence < b.sequence;
  return a.stamp != b.stamp ? a.stamp < b.stamp : a.number < b.number;
}

fs::path backup_folder_of(const fs::path& target) { return target.parent_path() / kBackupFolder; }

// The target's backups of one kind, oldest first (by their names, not by the
// files' dates, which copies and unpacking change).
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
  std::sort(found.begin(), found.end(), older);
  return found;
}

// Removes the temporaries that killed backups of the target left in its
// backup folder: "<a backup's name>.<16 hex digits>.tmp", of any kind.
void sweep_backup_temporaries(const fs::path& target) {
  const std::string name = path_to_utf8(target.filename());
  const fs::path folder = backup_folder_of(target);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = path_to_utf8(it->path().filename());
    const std::size_t tail = 1 + kTempHexDigits + kTempSuffix.size();
    if (entry.size() <= tail) continue;
    const std::string backup = entry.substr(0, entry.size() - tail);
    if (!is_temporary_of(entry, backup)) continue;
    if (!parse_backup_name(backup, name, "bak") && !parse_backup_name(backup, name, "damaged")) continue;
    std::error_code entry_ec;
    if (it->symlink_status(entry_ec).type() != fs::file_type::regular) continue;
    if (fs::remove(it->path(), entry_ec)) {
      log::info("files", "removed a temporary left by an interrupted backup: " + path_to_utf8(it->path()));
    }
  }
}

// Why the backup folder cannot serve, in words that say what to do; nothing
// when it is a folder (made here when missing).
std::optional<std::string> backup_folder_problem(const fs::path& folder) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(folder, ec);
  if (fs::is_symlink(status)) {
    std::error_code target_ec;
    if (!fs::exists(fs::status(folder, target_ec))) {
      return "备份文件夹 " + path_to_utf8(folder) +
             " 是一个指向不存在位置的链接：请删除这个链接（程序会重新建立备份文件夹）后再试";
    }
  }
  if (fs::exists(status) && !fs::is_directory(fs::status(folder, ec))) {
    return "程序要在 " + path_to_utf8(folder) + " 存放备份，但那里是一个文件而不是文件夹：请把这个文件改名或移走后再试";
  }
  if (fs::exists(status)) return std::nullopt;
  if (!fs::create_directory(folder, ec) && !fs::is_directory(folder, ec)) {
    if (ec.value() == EACCES || ec.value() == EPERM || ec.value() == EROFS) {
      return folder_not_writable(folder.parent_path());
    }
    return "无法建立备份文件夹 " + path_to_utf8(folder) + "（" + reason(ec.value()) + "）";
  }
  return std::nullopt;
}

// Copies `bytes` (the target's content) into a new backup, numbered after
// every backup of its kind; throws std::runtime_error naming the target and
// why it could not.
fs::path make_backup(const fs::path& target, std::string_view kind, std::string_view bytes,
                     std::chrono::system_clock::time_point now) {
  const fs::path folder = backup_folder_of(target);
  if (const auto problem = backup_folder_problem(folder)) fail_with(target, "无法备份", *problem + "；文件未改动");
  long long sequence = 1;
  for (const Backup& backup : list_backups(target, kind)) sequence = std::max(sequence, backup.sequence + 1);
  const std::string when = format_utc_time(now, "%Y%m%d-%H%M%S") + "Z";
  fs::path backup;
  for (std::error_code ec;; ++sequence) {
    char number[32];
    std::snprintf(number, sizeof number, "%0*lld", static_cast<int>(kSequenceDigits), sequence);
    backup = folder / path_from_utf8(path_to_utf8(target.filename()) + "." + number + "." + when + "." +
                                     std::string(kind));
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

void write_file_keeping_backups(const fs::path& path, std::string_view bytes, std::size_t generations,
                                std::optional<std::chrono::system_clock::time_point> now) {
  const fs::path target = absolute_target(path);
  std::error_code ec;
  const bool exists = fs::is_regular_file(fs::status(target, ec));
  std::string previous;
  if (exists) {
    try {
      previous = read_file_bytes(target);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error("无法备份原文件，文件未改动：" + std::string(e.what()));
    }
    // Nothing to save: no write, and no backup that only repeats the file.
    if (previous == bytes) return;
  }
  sweep_backup_temporaries(target);
  std::optional<fs::path> backup;
  if (exists && generations > 0) {
    backup = make_backup(target, "bak", previous, now.value_or(std::chrono::system_clock::now()));
  }
  try {
    write_file_atomically(path, bytes);
  } catch (const std::runtime_error&) {
    // The save did not happen, so neither did the version it set aside.
    if (backup) {
      std::error_code remove_ec;
      fs::remove(*backup, remove_ec);
    }
    throw;
  }
  if (backup) remove_oldest_backups(target, "bak", generations);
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
    sweep_backup_temporaries(target);
    fs::path copy = make_backup(target, "damaged", bytes, std::chrono::system_clock::now());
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
