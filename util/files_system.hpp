#pragma once
// What util/files.cpp shares with the system's own half of the file code
// (files_posix.cpp or files_win32.cpp, chosen by CMake). Only those files
// include this.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace veltrane::files_detail {

// The reason for a failed file operation (an errno value), in the words of
// the program's boxes.
std::string reason(int err);

// Throw std::runtime_error: "<what> <path>: <why>".
[[noreturn]] void fail_with(const std::filesystem::path& path, const std::string& what, const std::string& why);
[[noreturn]] void fail_with(const std::filesystem::path& path, const std::string& what, int err);

// fail_with, once the temporary `temp` of a failed save is removed.
[[noreturn]] void fail_removing(const std::filesystem::path& temp, const std::filesystem::path& path,
                                const std::string& what, const std::string& why);

// What to do about a file that may not be written (read-only) and about a
// folder in which no file may be made, naming it.
std::string file_read_only(const std::filesystem::path& path);
std::string folder_not_writable(const std::filesystem::path& folder);

inline const std::string kNotRegular = "不是普通文件（可能是管道、设备或套接字）";

// "文件太大（超过 …）": why a file over `max_bytes` is not read.
std::string too_big(std::uintmax_t max_bytes);

// Implemented per system:

// The file that a path names once every link at its end is followed; the
// path itself when it is none or its target does not exist yet. Throws for a
// path that write_refusal refuses.
std::filesystem::path resolve_links(const std::filesystem::path& path);

// The system's part of write_file_atomically: writes `bytes` into the new
// file `temp` beside `target` (which `exists` or not), flushes it and renames
// it over `target`, keeping the target's attributes. Errors name `path`, the
// name the caller gave; `temp` is removed on every failing path.
void replace_through_temporary(const std::filesystem::path& path, const std::filesystem::path& target, bool exists,
                               const std::filesystem::path& temp, std::string_view bytes);

}  // namespace veltrane::files_detail
