// Saves that keep the previous content among a bounded number of backups.
#include <gtest/gtest.h>

#include <chrono>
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
    // weapon_data.csv.<sequence>.<UTC time>Z.bak
    EXPECT_TRUE(name.starts_with("weapon_data.csv.0000") && name.ends_with("Z.bak")) << name;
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

// The names order the backups by when they were made, so setting the clock
// back (or moving to an earlier time zone) never makes the newest backup the
// first to go. Backups named by an earlier version count as older.
TEST(Backups, TheClockSetBackKeepsTheNewestBackup) {
  ScratchFolder dir;
  const fs::path file = dir / "config.json";
  fs::create_directories(dir / "backups");
  put(dir / "backups" / "config.json.20991231-235959.bak", "from an earlier version");
  using namespace std::chrono;
  const system_clock::time_point start = sys_days{year{2026} / 12 / 16} + hours{10};
  write_file_keeping_backups(file, "v1", 3, start);
  for (int v = 2; v <= 6; ++v) {
    // Each save an hour earlier than the one before.
    write_file_keeping_backups(file, "v" + std::to_string(v), 3, start - hours{v});
  }
  EXPECT_EQ(contents(backups_of(file)), (std::vector<std::string>{"v3", "v4", "v5"}));
  EXPECT_FALSE(fs::exists(dir / "backups" / "config.json.20991231-235959.bak")) << "the oldest goes first";
  EXPECT_EQ(path_to_utf8(backups_of(file).back().filename()), "config.json.000005.20261216-040000Z.bak");
}

TEST(Backups, UnchangedContentIsNotSavedAndAddsNoBackup) {
  ScratchFolder dir;
  const fs::path file = dir / "config.json";
  write_file_keeping_backups(file, "a");
  write_file_keeping_backups(file, "b");
  const auto before = backups_of(file);
  for (int i = 0; i < 7; ++i) write_file_keeping_backups(file, "b");
  EXPECT_EQ(backups_of(file), before);
  EXPECT_EQ(contents(backups_of(file)), std::vector<std::string>{"a"});
}

#ifndef _WIN32
// A save that fails leaves no backup behind: twenty failed saves of a
// read-only file add nothing to the folder, and the error says what to do.
TEST(Backups, AFailedSaveAddsNoBackup) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes where permissions say no";
  ScratchFolder dir;
  const fs::path file = dir / "weapon_data.csv";
  write_file_keeping_backups(file, "v1");
  write_file_keeping_backups(file, "v2");
  fs::permissions(file, fs::perms::owner_read);
  for (int i = 0; i < 20; ++i) {
    try {
      write_file_keeping_backups(file, "v" + std::to_string(3 + i));
      ADD_FAILURE() << "a read-only file was replaced";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("只读"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(contents(backups_of(file)), std::vector<std::string>{"v1"});
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "backups")) ++entries;
  EXPECT_EQ(entries, 1u);

  // A folder where no file may be made is named as such, with the fix.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  try {
    write_file_keeping_backups(dir / "Jiucuo.json", "{}");
    ADD_FAILURE() << "a file was made in a read-only folder";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("不允许写入"), std::string::npos) << what;
    EXPECT_EQ(what.find("只读的"), std::string::npos) << "the folder, not the file: " << what;
  }
  try {
    write_file_keeping_backups(file, "v9");
    ADD_FAILURE() << "a file was replaced in a read-only folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("不允许写入"), std::string::npos) << e.what();
  }
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(contents(backups_of(file)), std::vector<std::string>{"v1"});
}

// What killed saves leave in backups/ (temporaries of backups, more backups
// than kept) is gone once the next save completes.
TEST(Backups, KilledBackupsLeaveNothingAfterTheNextSave) {
  ScratchFolder dir;
  const fs::path file = dir / "weapon_data.csv";
  for (int v = 1; v <= 4; ++v) write_file_keeping_backups(file, "v" + std::to_string(v), 2);
  const fs::path folder = dir / "backups";
  const std::vector<std::string> left = {
      "weapon_data.csv.000009.20261216-021132Z.bak.0123456789abcdef.tmp",
      "weapon_data.csv.20261216-101132-2.bak.fedcba9876543210.tmp",
      "weapon_data.csv.000003.20261216-021132Z.damaged.00000000000000aa.tmp",
      "weapon_data.csv.000010.20261216-021132Z.bak",  // a backup whose prune was killed
  };
  for (const auto& name : left) put(folder / name, "x");
  const std::vector<std::string> foreign = {"Jiucuo.json.000001.20261216-021132Z.bak.0123456789abcdef.tmp",
                                            "notes.txt.0123456789abcdef.tmp"};
  for (const auto& name : foreign) put(folder / name, "y");
  write_file_keeping_backups(file, "v5", 2);
  for (const auto& name : left) {
    if (name.ends_with(".tmp")) {
      EXPECT_FALSE(fs::exists(folder / name)) << name;
    }
  }
  for (const auto& name : foreign) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_EQ(contents(backups_of(file)), (std::vector<std::string>{"x", "v4"}));
}

TEST(Backups, ABrokenBackupFolderIsNamedWithTheFix) {
  struct Case {
    const char* what;
    void (*make)(const fs::path& folder);
    const char* says;
  };
  const Case cases[] = {
      {"a file", [](const fs::path& f) { put(f, "x"); }, "是一个文件而不是文件夹"},
      {"a dangling link", [](const fs::path& f) { fs::create_symlink("nowhere", f); }, "指向不存在位置的链接"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    const fs::path file = dir / "config.json";
    put(file, "old");
    c.make(dir / "backups");
    try {
      write_file_keeping_backups(file, "new");
      ADD_FAILURE() << c.what;
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.says), std::string::npos) << c.what << ": " << what;
      EXPECT_EQ(what.find("File exists"), std::string::npos) << c.what << ": " << what;
    }
    EXPECT_EQ(read_file_bytes(file), "old") << c.what;
  }
}
#endif

}  // namespace
}  // namespace veltrane
