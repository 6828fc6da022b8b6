#pragma once
// The files the program finds beside itself: its pictures (img/), the OCR
// model (models/) and runtime library, OpenCC's t2s data and Qt's
// translations. Every lookup of such a file starts here.
#include <filesystem>
#include <optional>
#include <vector>

namespace veltrane::resources {

// The folders beside the program: its pictures, the OCR model, Qt's own
// translations (the Windows zip carries them).
inline constexpr const char* kPictureFolder = "img";
inline constexpr const char* kModelFolder = "models";
inline constexpr const char* kTranslationsFolder = "translations";

// The folder of the running executable; the working folder when the system
// cannot tell.
std::filesystem::path program_folder();

// `relative` beside the program when it is there; else, in a build tree
// (where programs sit in sub-folders), the one in the build folder one or two
// folders up (a folder holding CMakeCache.txt) when it is there; else the one
// beside the program. Only a build folder is searched above the program: a
// library found in any folder above an installed program would be loaded as
// its own. A release build looks beside the program alone.
std::filesystem::path beside_program(const std::filesystem::path& relative);

// The folder that holds the program's pictures (kPictureFolder): the first of `candidates`
// that holds it, else `working_dir` made absolute.
std::filesystem::path choose_resource_root(const std::vector<std::filesystem::path>& candidates,
                                           const std::filesystem::path& working_dir);

// `relative` (e.g. "img/jizhi.ico") in the resource root: the first of the
// folder set by set_resource_root, the program's folder and the source tree
// that holds the pictures (not in a release build), else the working
// folder. Absolute.
std::filesystem::path resource_path(const std::filesystem::path& relative);

// Makes `root` the first place resource_path looks (nothing: the usual
// places only).
void set_resource_root(std::optional<std::filesystem::path> root);

// OpenCC's data: where the system keeps it (Linux), else beside the program.
std::filesystem::path opencc_data_folder();

}  // namespace veltrane::resources
