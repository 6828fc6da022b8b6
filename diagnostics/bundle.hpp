#pragma once
// The diagnostic bundle (诊断包): one zip, beside the program's files, of what
// it takes to see why something went wrong on a user's machine — the log, the
// three data files, the newest scan records, the pictures of what went wrong
// and a short description of the machine (诊断信息.txt). Only the program's
// own files of the working folder go in; a symbolic link there (to a file or
// a folder on the way) is left out and named, never followed. A bundle larger
// than the part limit is written as several zips, each whole on its own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/types.hpp"
#include "platform/ports.hpp"

namespace veltrane {

inline constexpr const char* kBundleInfoName = "诊断信息.txt";
inline constexpr std::uintmax_t kBundlePartLimit = 20u << 20;
// The newest scan records taken; a log file is cut to its last bytes.
inline constexpr std::size_t kBundleRecords = 5;
inline constexpr std::uintmax_t kBundleLogBytes = 2u << 20;
// Any other file larger than this is left out (and named).
inline constexpr std::uintmax_t kBundleFileBytes = 16u << 20;

struct BundleEntry {
  std::filesystem::path source;  // relative to the working folder
  std::string name;              // in the zip (UTF-8, "/" between folders)
  std::uintmax_t bytes = 0;      // what will be read (a log's last bytes only)
  bool tail_only = false;        // the file is larger: only its last `bytes`
};

struct BundlePlan {
  std::vector<BundleEntry> entries;  // the files, in the order they go in
  std::vector<std::string> left_out;  // what was not taken, each with why
  std::string info_text;             // 诊断信息.txt, the first entry of the zip
};

// What goes in, from the working folder as it is now.
BundlePlan plan_bundle(const std::filesystem::path& working_folder, std::string info_text);

// The list shown before the bundle is written: every entry with its size,
// then what is left out.
std::string describe_bundle(const BundlePlan& plan);

struct BundleWritten {
  std::vector<std::filesystem::path> parts;  // the zips, in order
  std::vector<std::string> left_out;         // files that vanished or could not be read meanwhile
};

// Writes the bundle into the working folder as "诊断包_<date>_<time>.zip", or
// "…_1.zip", "…_2.zip", … when it is larger than `part_limit` (each part a
// whole zip; a single file larger than the limit makes a part of its own).
// Never writes over or through anything: a name taken gets "-2", "-3", ….
// Throws std::runtime_error with the reason when a zip cannot be written.
BundleWritten write_bundle(const BundlePlan& plan, const std::filesystem::path& working_folder,
                           std::chrono::system_clock::time_point when, std::uintmax_t part_limit = kBundlePartLimit);

// What 诊断信息.txt says of the machine and the program.
struct ScreenFacts {
  std::string name;
  ScreenRect geometry;  // physical pixels on the virtual desktop
  double scale = 1.0;   // the desktop's text scale (1.25 for 125 %)
  bool primary = false;
};

struct DiagnosticFacts {
  std::string version;  // the program's version
  std::string build;    // compiler, libraries, build type
  std::string system;   // the operating system and its version
  std::vector<ScreenFacts> screens;
  bool game_found = false;
  std::optional<ScreenPoint> game_origin;
  GameWindowFacts game;                 // its client size, the capture's way, …
  std::optional<ClientSize> calibrated;  // the size the calibration was taken at
  std::string capture_way;              // the way captures are taken on this system
  std::string ocr_state;                // loaded, or why not
  std::string preflight;                // the findings of the last check before the first click
  std::string working_folder;
  std::chrono::system_clock::time_point when;
};

std::string diagnostic_info_text(const DiagnosticFacts& facts);

// The findings of the last check before the first click as the picture store
// keeps them, or a sentence saying there are none.
std::string last_preflight_text(const std::filesystem::path& working_folder);

}  // namespace veltrane
