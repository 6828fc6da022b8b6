#pragma once
// What a path is, without following a link at its end: the check that keeps
// the picture store and the bundle inside the program's own files. The
// standard library cannot tell every kind of Windows link (junctions, mount
// points), so each system answers in a file of its own, chosen by CMake.
#include <filesystem>
#include <string>

namespace veltrane {

enum class PathKind { missing, link, file, folder, other };

// On Windows `link` is any reparse point (a symbolic link, a junction, a
// mount point); elsewhere a symbolic link. `error` gets why the system could
// not tell (the kind is `other` then).
PathKind path_kind(const std::filesystem::path& path, std::string& error);

}  // namespace veltrane
