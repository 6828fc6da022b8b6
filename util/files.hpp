#pragma once
// Reading whole files and writing them safely.
#include <filesystem>
#include <string>
#include <string_view>

namespace veltrane {

// The path as UTF-8 text, for messages.
std::string path_to_utf8(const std::filesystem::path& path);

// The folder of the running executable, or an empty path when it cannot be told.
std::filesystem::path executable_folder();

// Reads the whole file as bytes. Throws std::runtime_error with a description
// (the path and the system's reason) when it cannot be opened or read, also
// when the path names a folder.
std::string read_file_bytes(const std::filesystem::path& path);

// Replaces the file's whole content with `bytes`: writes a temporary file in
// the same folder, flushes it to disk, then renames it over the target, so a
// failed save never leaves a half-written or empty file and the old content
// survives. A target that exists but is not writable (or is a folder) is a
// failure too. Throws std::runtime_error with a description on failure; the
// temporary file is removed on every failing path.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace veltrane
