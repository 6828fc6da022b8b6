// Saves that keep the previous content among a bounded number of backups.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace veltrane {
namespace {
namespace fs = std::filesystem;
using testing::ScratchFolder;

std::vector<std::string> contents(const std::vector<fs::path>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(read_file_bytes(f));
  return out;
}

void put(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

TEST(Backups, EverySaveKeepsThePreviousContentAndOnlyTheNewestFew) {
  ScratchFolder dir;
  const fs::path file = dir / "weapon_data.csv";
  write_file_keeping_backups(file, "v1");
  EXPECT_FALSE(fs::exists(dir / "backups")) << "nothing to keep before the first save";
  // Many saves within one second: their backups still come in order.
  for (int v = 2; v <= 9; ++v) {
    write_file_keeping_backups(file, "v" + std::to_string(v));
    const auto kept = backups_of(file);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(read_file_bytes(kept.back()), "v" + std::to_string(v - 1)) << "after save " << v;
  }
  EXPECT_EQ(read_file_bytes(file), "v9");
  EXPECT_EQ(contents(backups_of(file)), (std::vector<std::string>{"v4", "v5", "v6", "v7", "v8"}));
  EXPECT_EQ(kBackupGenerations, 5u);
  for (const auto& entry : fs::directory_iterator(dir / "backups")) {
    const std::string name = path_to_utf8(entry.path().filename());
    // weapon_data.csv.YYYYMMDD-HHMMSS[-n].bak
    EXPECT_TRUE(name.starts_with("weapon_data.csv.2") && name.ends_with(".bak")) << name;
  }
}

TEST(Backups, PruningLeavesEveryOtherFileInTheFolderAlone) {
  ScratchFolder dir;
  const fs::path file = dir / "config.json";
  fs::create_directories(dir / "backups");
  const std::vector<std::string> foreign = {
      "notes.txt",                             // the user's own
      "Jiucuo.json.20000101-000000.bak",       // another file's backup, older than all
      "config.json.20000101-000000.damaged",   // another kind
      "config.json.old.bak",                   // not a time stamp
      "config.json.20000101-000000-x.bak",     // not a number
  };
  for (const auto& name : foreign) put(dir / "backups" / name, name);
  for (int v = 1; v <= 8; ++v) write_file_keeping_backups(file, std::to_string(v), 2);
  for (const auto& name : foreign) EXPECT_EQ(read_file_bytes(dir / "backups" / name), name);
  EXPECT_EQ(contents(backups_of(file)), (std::vector<std::string>{"6", "7"}));
}

// A backup that cannot be made fails the save before the file changes: the
// save says why and the old content stays where it was.
TEST(Backups, ASaveWhoseBackupFailsLeavesTheFileAsItWas) {
  ScratchFolder dir;
  const fs::path file = dir / "weapon_data.csv";
  put(file, "old");
  put(dir / "backups", "a file where the folder goes");
  try {
    write_file_keeping_backups(file, "new");
    ADD_FAILURE() << "the save went ahead without its backup";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("无法备份"), std::string::npos) << what;
    EXPECT_NE(what.find("文件未改动"), std::string::npos) << what;
  }
  EXPECT_EQ(read_file_bytes(file), "old");
  // Without a file to keep there is nothing to back up, and the save goes ahead.
  write_file_keeping_backups(dir / "new.csv", "x");
  EXPECT_EQ(read_file_bytes(dir / "new.csv"), "x");
}

#ifndef _WIN32
TEST(Backups, ASymbolicLinkIsBackedUpBesideItsTarget) {
  ScratchFolder dir;
  fs::create_directories(dir / "data");
  put(dir / "data" / "real.csv", "old");
  fs::create_symlink("data/real.csv", dir / "weapon_data.csv");
  write_file_keeping_backups(dir / "weapon_data.csv", "new");
  EXPECT_TRUE(fs::is_symlink(dir / "weapon_data.csv"));
  EXPECT_EQ(read_file_bytes(dir / "data" / "real.csv"), "new");
  EXPECT_EQ(contents(backups_of(dir / "weapon_data.csv")), std::vector<std::string>{"old"});
  EXPECT_EQ(backups_of(dir / "weapon_data.csv").front().parent_path(), dir / "data" / "backups");
}
#endif

TEST(Backups, ADamagedFileIsSetAsideOncePerContentAndBounded) {
  ScratchFolder dir;
  const fs::path file = dir / "config.json";
  EXPECT_EQ(keep_damaged_copy(file), std::nullopt) << "a missing file has nothing to keep";

  put(file, "{broken");
  const auto first = keep_damaged_copy(file);
  ASSERT_TRUE(first);
  EXPECT_EQ(read_file_bytes(*first), "{broken");
  EXPECT_EQ(keep_damaged_copy(file), first) << "the same damage is kept once, however often it is read";
  EXPECT_EQ(backups_of(file, "damaged").size(), 1u);

  for (int v = 1; v <= 7; ++v) {
    put(file, "{broken " + std::to_string(v));
    ASSERT_TRUE(keep_damaged_copy(file, 3));
  }
  EXPECT_EQ(contents(backups_of(file, "damaged")),
            (std::vector<std::string>{"{broken 5", "{broken 6", "{broken 7"}));
  // The save that replaces it keeps the damaged content among the plain
  // backups too; the damaged copies stay whatever the saves do.
  for (int v = 1; v <= 7; ++v) write_file_keeping_backups(file, "{}");
  EXPECT_EQ(backups_of(file, "damaged").size(), 3u);
}

}  // namespace
}  // namespace veltrane
