// The diagnostic bundle: what goes in, checked by Info-ZIP's unzip, links left
// out, UTF-8 names marked, and the split into parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <zip.h>
#endif

#include "diagnostics/bundle.hpp"
#include "diagnostics/failure_store.hpp"
#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

namespace veltrane {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;
using Clock = std::chrono::system_clock;

const Clock::time_point kWhen = Clock::from_time_t(1'800'000'000);

void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

#ifndef _WIN32
// Info-ZIP's unzip is the oracle where it is installed; the Windows build
// (under Wine) reads the zips back with libzip instead.
std::pair<std::string, bool> run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {"", false};
  std::array<char, 4096> buffer;
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  return {out, pclose(pipe) == 0};
}

std::string quoted(const fs::path& p) { return "'" + path_to_utf8(p) + "'"; }

// Whether the zip passes `unzip -t` (every entry's CRC); its output.
std::pair<std::string, bool> zip_test(const fs::path& zip) { return run("unzip -t " + quoted(zip)); }

// The entry names of a zip as unzip lists them.
std::set<std::string> listing(const fs::path& zip) {
  const auto [out, ok] = run("unzip -Z1 " + quoted(zip));
  EXPECT_TRUE(ok) << path_to_utf8(zip);
  std::set<std::string> names;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    names.insert(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return names;
}

std::string entry(const fs::path& zip, const std::string& name) { return run("unzip -p " + quoted(zip) + " " + name).first; }
#else
struct Archive {
  zip_t* zip = nullptr;
  explicit Archive(const fs::path& file) {
    int error = 0;
    zip = zip_open(path_to_utf8(file).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  }
  ~Archive() {
    if (zip) zip_discard(zip);
  }
  std::string read(zip_uint64_t index) {
    std::string bytes;
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (!file) return bytes;
    char chunk[4096];
    zip_int64_t n;
    while ((n = zip_fread(file, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
    if (n < 0) bytes = "<read failed>";
    zip_fclose(file);
    return bytes;
  }
};

std::pair<std::string, bool> zip_test(const fs::path& zip) {
  Archive a(zip);
  if (!a.zip) return {"cannot open", false};
  for (zip_int64_t i = 0; i < zip_get_num_entries(a.zip, 0); ++i) {
    if (a.read(static_cast<zip_uint64_t>(i)) == "<read failed>") return {zip_get_name(a.zip, i, 0), false};
  }
  return {"", true};
}

std::set<std::string> listing(const fs::path& zip) {
  Archive a(zip);
  std::set<std::string> names;
  EXPECT_NE(a.zip, nullptr) << path_to_utf8(zip);
  if (!a.zip) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(a.zip, 0); ++i) names.insert(zip_get_name(a.zip, i, 0));
  return names;
}

std::string entry(const fs::path& zip, const std::string& name) {
  Archive a(zip);
  const zip_int64_t index = a.zip ? zip_name_locate(a.zip, name.c_str(), 0) : -1;
  return index < 0 ? std::string() : a.read(static_cast<zip_uint64_t>(index));
}
#endif

// The general-purpose flags of every central directory entry, by name.
std::vector<std::pair<std::string, unsigned>> central_flags(const fs::path& zip) {
  const std::string bytes = read_file_bytes(zip);
  std::vector<std::pair<std::string, unsigned>> out;
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    const unsigned name_length = u16(at + 28);
    out.emplace_back(bytes.substr(at + 46, name_length), u16(at + 8));
  }
  return out;
}

// A working folder as the program leaves it after a few scans, its path
// holding Chinese characters and a space.
struct WorkingFolder {
  ScratchFolder dir;
  fs::path path = dir.path() / path_from_utf8("工作 文件夹");
  WorkingFolder() {
    put(path / "veltrane.log", "log line\n");
    put(path / "config.json", "{\"grid\": 1}");
    put(path / "weapon_data.csv", "\xEF\xBB\xBF武器,星级\r\n破晓,6\r\n");
    put(path / "Jiucuo.json", "{}");
    for (int i = 1; i <= 7; ++i) put(path / "scans" / path_from_utf8("扫描_2026-12-1" + std::to_string(i) + "_10-00-00.csv"), "r");
    put(path / kDiagnosticsFolder / path_from_utf8("20261216-101132-045_1行3列_未读到词条.png"), "png1");
    put(path / kDiagnosticsFolder / path_from_utf8("20261216-101140-000_检查_检查未通过.png"), "png2");
    put(path / kDiagnosticsFolder / path_from_utf8(kPreflightFile), "结果: 未通过\n");
    put(path / "unrelated.txt", "the user's own");
  }
};

TEST(Bundle, HoldsTheProgramsFilesAndPassesUnzipTest) {
  WorkingFolder w;
  const BundlePlan plan = plan_bundle(w.path, "版本: 1.7\n");
  const BundleWritten written = write_bundle(plan, w.path, kWhen);
  ASSERT_EQ(written.parts.size(), 1u);
  const fs::path zip = written.parts[0];
  EXPECT_EQ(zip.parent_path(), w.path);
  EXPECT_TRUE(path_to_utf8(zip.filename()).starts_with("诊断包_")) << path_to_utf8(zip);

  const auto [test_out, tested] = zip_test(zip);
  EXPECT_TRUE(tested) << test_out;
  const std::set<std::string> expected = {
      "诊断信息.txt", "veltrane.log", "config.json", "weapon_data.csv", "Jiucuo.json",
      // the newest five records only
      "scans/扫描_2026-12-13_10-00-00.csv", "scans/扫描_2026-12-14_10-00-00.csv", "scans/扫描_2026-12-15_10-00-00.csv",
      "scans/扫描_2026-12-16_10-00-00.csv", "scans/扫描_2026-12-17_10-00-00.csv",
      std::string("diagnostics/") + kPreflightFile, "diagnostics/20261216-101132-045_1行3列_未读到词条.png",
      "diagnostics/20261216-101140-000_检查_检查未通过.png"};
  EXPECT_EQ(listing(zip), expected);
  EXPECT_EQ(entry(zip, "weapon_data.csv"), read_file_bytes(w.path / "weapon_data.csv"));
  EXPECT_EQ(entry(zip, "诊断信息.txt"), "版本: 1.7\n");

  // Names that are not ASCII are marked as UTF-8 (flag bit 11), which
  // Explorer and unzip honour; ASCII ones need no mark.
  int marked = 0;
  for (const auto& [name, flags] : central_flags(zip)) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
      EXPECT_TRUE(flags & 0x800) << name;
      ++marked;
    }
  }
  EXPECT_EQ(marked, 9) << "诊断信息.txt, five records, the check's findings and two pictures";

  // The list shown before writing names every file and the pictures' count.
  const std::string shown = describe_bundle(plan);
  for (const char* name : {"诊断信息.txt", "veltrane.log", "config.json", "weapon_data.csv", "Jiucuo.json",
                           "scans/扫描_2026-12-17_10-00-00.csv"}) {
    EXPECT_NE(shown.find(name), std::string::npos) << name << "\n" << shown;
  }
  EXPECT_NE(shown.find("出错画面 2 张"), std::string::npos) << shown;

  // A second bundle in the same second takes a name of its own.
  const BundleWritten again = write_bundle(plan, w.path, kWhen);
  ASSERT_EQ(again.parts.size(), 1u);
  EXPECT_NE(again.parts[0], zip);
}

TEST(Bundle, TakesOnlyTheLastPartOfALongLog) {
  WorkingFolder w;
  const std::string log = std::string(kBundleLogBytes, 'a') + "the newest lines\n";
  put(w.path / "veltrane.log", log);
  const BundleWritten written = write_bundle(plan_bundle(w.path, "i"), w.path, kWhen);
  const std::string inside = entry(written.parts.at(0), "veltrane.log");
  EXPECT_EQ(inside.size(), kBundleLogBytes);
  EXPECT_EQ(inside, log.substr(log.size() - kBundleLogBytes));
}

#ifndef _WIN32
TEST(Bundle, NoLinkInTheWorkingFolderIsFollowed) {
  WorkingFolder w;
  ScratchFolder outside;
  put(outside / "secret.txt", "not the program's");
  put(outside / path_from_utf8("20261216-101132-045_1行1列_x.png"), "elsewhere");
  // A data file, a record and a picture that are links, and a folder of
  // pictures elsewhere reached through a link.
  fs::remove(w.path / "config.json");
  fs::create_symlink(outside / "secret.txt", w.path / "config.json");
  fs::create_symlink(outside / "secret.txt", w.path / "scans" / path_from_utf8("扫描_2026-12-31_10-00-00.csv"));
  fs::create_symlink(outside / "secret.txt", w.path / kDiagnosticsFolder / path_from_utf8("20261216-111111-000_1行1列_x.png"));

  BundlePlan plan = plan_bundle(w.path, "i");
  BundleWritten written = write_bundle(plan, w.path, kWhen);
  std::set<std::string> names = listing(written.parts.at(0));
  EXPECT_FALSE(names.count("config.json"));
  EXPECT_FALSE(names.count("scans/扫描_2026-12-31_10-00-00.csv"));
  EXPECT_FALSE(names.count("diagnostics/20261216-111111-000_1行1列_x.png"));
  EXPECT_TRUE(names.count("scans/扫描_2026-12-17_10-00-00.csv"));
  ASSERT_EQ(plan.left_out.size(), 3u) << describe_bundle(plan);
  EXPECT_NE(describe_bundle(plan).find("config.json 是符号链接"), std::string::npos) << describe_bundle(plan);
  for (const std::string& name : names) EXPECT_EQ(entry(written.parts[0], name).find("not the program's"), std::string::npos) << name;

  fs::remove_all(w.path / kDiagnosticsFolder);
  fs::create_directory_symlink(outside.path(), w.path / kDiagnosticsFolder);
  plan = plan_bundle(w.path, "i");
  written = write_bundle(plan, w.path, kWhen + std::chrono::seconds(1));
  names = listing(written.parts.at(0));
  EXPECT_TRUE(std::none_of(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("diagnostics/"); }))
      << describe_bundle(plan);
}
#endif

TEST(Bundle, OverTwentyMegabytesIsSplitIntoWholeZips) {
  WorkingFolder w;
  // Pictures do not compress: three of 8 MB cannot share one 20 MB zip.
  for (int i = 0; i < 3; ++i) {
    put(w.path / kDiagnosticsFolder / path_from_utf8("20261217-00000" + std::to_string(i) + "-000_1行1列_big.png"),
        random_bytes(8u << 20, static_cast<unsigned>(i)));
  }
  const BundlePlan plan = plan_bundle(w.path, "i");
  const BundleWritten written = write_bundle(plan, w.path, kWhen);
  ASSERT_EQ(written.parts.size(), 2u);
  std::set<std::string> all;
  for (std::size_t i = 0; i < written.parts.size(); ++i) {
    const fs::path& part = written.parts[i];
    EXPECT_TRUE(path_to_utf8(part.filename()).ends_with("_" + std::to_string(i + 1) + ".zip")) << path_to_utf8(part);
    EXPECT_LE(fs::file_size(part), kBundlePartLimit) << path_to_utf8(part);
    const auto [out, ok] = zip_test(part);
    EXPECT_TRUE(ok) << out;
    for (const std::string& name : listing(part)) EXPECT_TRUE(all.insert(name).second) << "twice: " << name;
  }
  EXPECT_EQ(all.size(), plan.entries.size() + 1);
  EXPECT_TRUE(all.count("diagnostics/20261217-000002-000_1行1列_big.png"));
}

TEST(Bundle, InfoTextNamesScreensSizesAndTheCaptureWay) {
  DiagnosticFacts facts{.version = "1.7",
                        .build = "GCC 12",
                        .system = "Debian GNU/Linux 12",
                        .screens = {{"DP-1", {0, 0, 1920, 1080}, 1.25, true}, {"HDMI-1", {1920, -200, 2560, 1440}, 1.0, false}},
                        .game_found = true,
                        .game_origin = ScreenPoint{100, 50},
                        .game = {.client_size = ClientSize{1600, 900}},
                        .calibrated = ClientSize{1920, 1080},
                        .capture_way = "PrintWindow",
                        .ocr_state = "已加载",
                        .preflight = "结果: 通过\n",
                        .working_folder = "C:/游戏/工具",
                        .when = kWhen};
  const std::string text = diagnostic_info_text(facts);
  for (const char* expected : {"DP-1（主屏幕）: 1920×1080，位置 (0, 0)，缩放 125%", "HDMI-1: 2560×1440，位置 (1920, -200)，缩放 100%",
                               "位置 (100, 50)，客户区 1600×900", "校准时的游戏窗口: 1920×1080", "截图方式: PrintWindow",
                               "OCR 引擎: 已加载", "结果: 通过", "C:/游戏/工具"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  facts.game_found = false;
  facts.calibrated.reset();
  const std::string without = diagnostic_info_text(facts);
  EXPECT_NE(without.find("游戏窗口: 未找到"), std::string::npos) << without;
  EXPECT_NE(without.find("校准时的游戏窗口: （配置中没有记录）"), std::string::npos) << without;
}

}  // namespace
}  // namespace veltrane
