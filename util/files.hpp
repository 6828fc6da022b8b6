#pragma once
// Reading whole files and writing them safely.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The path as UTF-8 text, for messages.
std::string path_to_utf8(const std::filesystem::path& path);
// And back: a path named by UTF-8 text, whatever the system's own encoding.
std::filesystem::path path_from_utf8(std::string_view utf8);

// The folder of the running executable, or an empty path when it cannot be told.
std::filesystem::path executable_folder();

// Far above any file of the program's own (a weapon table of a million rows
// is about 60 MB); a larger file is refused rather than read into memory.
inline constexpr std::uintmax_t kMaxReadBytes = 64u << 20;

// Reads the whole file as bytes. Only a regular file is read (also through a
// symbolic link): a folder, a FIFO or a device is refused at once, without
// blocking, and so is a file larger than `max_bytes` ("文件太大"). Throws
// std::runtime_error with a description (the path and the reason) when it
// cannot be opened or read.
std::string read_file_bytes(const std::filesystem::path& path, std::uintmax_t max_bytes = kMaxReadBytes);

// Replaces the file's whole content with `bytes`: writes a temporary file in
// the same folder, flushes it to disk, then renames it over the target, so a
// failed save never leaves a half-written or empty file and the old content
// survives.
// - A symbolic link (or a chain of them) is followed: its final target is
//   replaced, in the target's own folder, and the links stay links. A link
//   that points nowhere makes its target.
// - The replaced file keeps its mode and, where the system lets us, its owner
//   and group (on Windows: its hidden and system attributes).
// - A hard-linked target is replaced like any other, so its other names keep
//   the old content: a rename cannot keep a hard link, and writing in place
//   could leave a half-written file. The split is logged.
// - Temporaries that an earlier, killed save of the same file left behind
//   (exactly "<name>.<16 hex digits>.tmp" beside it) are removed first.
// - On Windows a target that another program holds open is waited for about
//   a second, then reported as in use.
// A target that exists but is not writable (or is a folder) is a failure.
// Throws std::runtime_error with a description on failure; the temporary
// file is removed on every failing path.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Backups: earlier versions of a data file in the folder "backups" beside it,
// each named for the file, a sequence number and the UTC time it was set
// aside, "weapon_data.csv.000007.20261216-021132Z.bak". The number orders
// them whatever the clock does; only the newest few of a file are kept.
inline constexpr const char* kBackupFolder = "backups";
inline constexpr std::size_t kBackupGenerations = 5;

// write_file_atomically, after the file's present content (when there is a
// file) is copied into its backups; then the oldest backups beyond
// `generations` are removed. Content equal to the file's is not written at
// all (no save, no backup). A backup that cannot be made fails the save
// before the file is touched (std::runtime_error naming the backup and why):
// a save without the copy could not be taken back. A save that fails after
// its backup removes that backup again. Temporaries that killed backups of
// the file left are swept first. A backup that cannot be removed only leaves
// one more behind (logged). `now` stands for the clock in the backup's name
// (tests).
void write_file_keeping_backups(const std::filesystem::path& path, std::string_view bytes,
                                std::size_t generations = kBackupGenerations,
                                std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

// Sets a file that exists but could not be used aside as
// "<name>.<time>.damaged" in its backups, so that whatever later replaces it
// leaves the user's copy; the same bytes as the newest such copy are not
// copied again, and only the newest `generations` copies stay. Gives the
// copy (or the identical one already there); nothing, with the reason
// logged, when it could not be made. Never throws.
std::optional<std::filesystem::path> keep_damaged_copy(const std::filesystem::path& path,
                                                       std::size_t generations = kBackupGenerations);

// Whether the program runs with administrator rights. Only Windows tells;
// elsewhere always false.
bool running_elevated();

// Why a write to `path` is refused, or nothing when it is not. On Windows,
// while the program runs elevated, a path that passes through a symbolic
// link, junction or mount point (the file itself or a folder on its way) is
// refused: anyone may plant such a link in a folder they can write, and the
// elevated program would then write where they could not. Elsewhere nothing
// is refused here.
std::optional<std::string> write_refusal(const std::filesystem::path& path);

// A file that this program has just made: opening it never reaches a file
// that was there before. A name taken by anything (a file, a folder, a
// symbolic link, also one that points nowhere) is not opened, so nothing is
// appended to or written through. Each write goes straight to the system, so
// a killed process keeps everything written.
class NewFile {
 public:
  // Makes `path`; nothing when its name is taken. Throws std::runtime_error
  // (the path and the reason) for any other failure, and for a path that
  // write_refusal refuses.
  static std::optional<NewFile> create(const std::filesystem::path& path);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  // Writes all of `bytes` at the end; throws std::runtime_error on failure.
  void write(std::string_view bytes);

  const std::filesystem::path& path() const { return path_; }

 private:
  NewFile(std::filesystem::path path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void close() noexcept;

  std::filesystem::path path_;
  std::intptr_t handle_;  // a HANDLE on Windows, a descriptor elsewhere
};

// A file's backups of one kind ("bak" or "damaged"), oldest first.
std::vector<std::filesystem::path> backups_of(const std::filesystem::path& path, std::string_view kind = "bak");

// Whether `name` is the name of a temporary that write_file_atomically makes
// for a file named `target_name`.
bool is_temporary_of(std::string_view name, std::string_view target_name);

}  // namespace veltrane
