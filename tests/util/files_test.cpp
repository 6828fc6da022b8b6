#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"
#include "util/log.hpp"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace veltrane {
namespace {
namespace fs = std::filesystem;

class SafeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::unique_temp_path("veltrane-files-");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
    }
    fs::remove_all(dir_, ec);
  }
  std::size_t entries(const fs::path& folder) const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  std::size_t entries() const { return entries(dir_); }
  static void put(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
  // The failure's text; an empty text when `act` did not fail.
  static std::string failure_of(const std::function<void()>& act) {
    try {
      act();
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return {};
  }
  fs::path dir_;
};

TEST_F(SafeWrite, CreatesAndReplacesWholeContent) {
  const auto f = dir_ / "f.txt";
  write_file_atomically(f, "first, longer content");
  write_file_atomically(f, "second");
  EXPECT_EQ(read_file_bytes(f), "second");
  EXPECT_EQ(entries(), 1u) << "no temporary file left behind";
}

TEST_F(SafeWrite, ReadOnlyTargetFailsAndKeepsOldContent) {
  const auto f = dir_ / "f.txt";
  write_file_atomically(f, "old");
  fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_THROW(write_file_atomically(f, "new"), std::runtime_error);
  EXPECT_EQ(read_file_bytes(f), "old");
  EXPECT_EQ(entries(), 1u);
}

// Each failure names the file and says why in the words of the program's boxes.
TEST_F(SafeWrite, FolderInTheWayOrMissingFolderFailsWithTheFileAndTheReason) {
  fs::create_directory(dir_ / "d");
  struct Case {
    const char* what;
    std::function<void()> act;
    fs::path file;
    std::string message;
  };
  const Case cases[] = {
      {"write over a folder", [&] { write_file_atomically(dir_ / "d", "x"); }, dir_ / "d", "无法写入"},
      {"write into a missing folder", [&] { write_file_atomically(dir_ / "nope" / "f.txt", "x"); },
       dir_ / "nope" / "f.txt", "文件或文件夹不存在"},
      {"read a folder", [&] { read_file_bytes(dir_ / "d"); }, dir_ / "d", "无法读取"},
      {"read a missing file", [&] { read_file_bytes(dir_ / "missing"); }, dir_ / "missing", "文件或文件夹不存在"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message = failure_of(c.act);
    EXPECT_NE(message.find(path_to_utf8(c.file)), std::string::npos) << message;
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}

// A killed save leaves its temporary behind; the next save of that file
// removes it, and nothing that is not exactly one of ours.
TEST_F(SafeWrite, SweepsOnlyItsOwnStaleTemporariesOfTheFileItWrites) {
  const auto f = dir_ / "f.txt";
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {"f.txt.0123456789abcdef.tmp", true},
      {"f.txt.fedcba9876543210.tmp", true},
      {"f.txt.ABCDEF0123456789.tmp", false},  // upper case: not what the writer makes
      {"f.txt.0123456789abcde.tmp", false},   // 15 digits
      {"f.txt.0123456789abcdef0.tmp", false},  // 17 digits
      {"f.txt.0123456789abcdeg.tmp", false},
      {"f.txt.0123456789abcdef.tmp.bak", false},
      {"xf.txt.0123456789abcdef.tmp", false},
      {"g.txt.0123456789abcdef.tmp", false},  // another file's
      {"f.txt.tmp", false},
  };
  for (const Case& c : cases) put(dir_ / c.name, "left over");
  fs::create_directory(dir_ / "f.txt.aaaaaaaaaaaaaaaa.tmp");  // a folder is never ours
  write_file_atomically(f, "new");
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir_ / "f.txt.aaaaaaaaaaaaaaaa.tmp"));
  EXPECT_EQ(read_file_bytes(f), "new");
}

TEST_F(SafeWrite, TemporaryNamesAreRecognisedExactly) {
  EXPECT_TRUE(is_temporary_of("config.json.00000000000000ff.tmp", "config.json"));
  EXPECT_TRUE(is_temporary_of("武器.csv.00000000000000ff.tmp", "武器.csv"));
  EXPECT_FALSE(is_temporary_of("config.json.00000000000000ff.tmp", "config"));
  EXPECT_FALSE(is_temporary_of("config.json", "config.json"));
}

TEST_F(SafeWrite, ReadsOnlyRegularFilesUpToTheSizeLimit) {
  const auto big = dir_ / "big.csv";
  {
    std::ofstream(big, std::ios::binary) << "x";
  }
  fs::resize_file(big, kMaxReadBytes + 1);  // sparse: no real 64 MB written
  const std::string too_big = failure_of([&] { read_file_bytes(big); });
  EXPECT_NE(too_big.find("文件太大"), std::string::npos) << too_big;
  EXPECT_NE(too_big.find(path_to_utf8(big)), std::string::npos) << too_big;

  fs::resize_file(big, 1000);
  EXPECT_EQ(read_file_bytes(big).size(), 1000u);
  EXPECT_NE(failure_of([&] { read_file_bytes(big, 999); }).find("文件太大"), std::string::npos);
  EXPECT_EQ(read_file_bytes(big, 1000).size(), 1000u);
}

// A new file is only ever one that was not there: a name taken by a file, a
// folder or a symbolic link (also one to nothing) is left as it was, and what
// the link points to is neither written nor made.
TEST_F(SafeWrite, ANewFileIsNeverOneThatWasThere) {
  fs::create_directories(dir_ / "elsewhere");
  const auto victim = dir_ / "elsewhere" / "victim.txt";
  put(victim, "keep");
  struct Case {
    const char* what;
    fs::path name;
    std::function<void(const fs::path&)> take;
  };
  const Case cases[] = {
      {"a file", dir_ / "file.csv", [](const fs::path& p) { put(p, "keep"); }},
      {"a folder", dir_ / "folder.csv", [](const fs::path& p) { fs::create_directory(p); }},
#ifndef _WIN32
      {"a link to a file", dir_ / "link.csv", [&](const fs::path& p) { fs::create_symlink(victim, p); }},
      {"a link to nothing", dir_ / "dangling.csv",
       [&](const fs::path& p) { fs::create_symlink(dir_ / "elsewhere" / "planted.txt", p); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.take(c.name);
    EXPECT_FALSE(NewFile::create(c.name).has_value());
  }
  EXPECT_EQ(read_file_bytes(victim), "keep");
  EXPECT_EQ(read_file_bytes(dir_ / "file.csv"), "keep");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "elsewhere" / "planted.txt")));

  // A free name is made, and every write lands at its end.
  std::optional<NewFile> made = NewFile::create(dir_ / "new.csv");
  ASSERT_TRUE(made.has_value());
  made->write("one,");
  made->write("two");
  EXPECT_EQ(read_file_bytes(dir_ / "new.csv"), "one,two");
  EXPECT_NE(failure_of([&] { NewFile::create(dir_ / "missing" / "x.csv"); }).find("missing"), std::string::npos);
}

#ifndef _WIN32

TEST_F(SafeWrite, AFifoOrADeviceIsRefusedAtOnce) {
  const auto fifo = dir_ / "weapon_data.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.json");
  for (const fs::path& file : {fifo, dir_ / "zero.json"}) {
    // Opening a FIFO without a writer would block forever.
    const std::string message = failure_of([&] { read_file_bytes(file); });
    EXPECT_NE(message.find("不是普通文件"), std::string::npos) << message;
  }
}

// A save through a symbolic link writes through to the link's target, which
// is replaced atomically in its own folder; the links stay links.
TEST_F(SafeWrite, SavingThroughSymbolicLinksReplacesTheTarget) {
  fs::create_directories(dir_ / "data");
  fs::create_directories(dir_ / "work");
  const auto real = dir_ / "data" / "weapon_data.csv";
  put(real, "old");
  struct Case {
    const char* what;
    fs::path link;
    fs::path points_to;
  };
  const Case cases[] = {
      {"absolute link", dir_ / "work" / "abs.csv", real},
      {"relative link", dir_ / "work" / "rel.csv", fs::path("..") / "data" / "weapon_data.csv"},
      {"link to a link", dir_ / "work" / "chain.csv", dir_ / "work" / "abs.csv"},
  };
  for (const Case& c : cases) fs::create_symlink(c.points_to, c.link);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file_atomically(c.link, c.what);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(c.link)));
    EXPECT_EQ(read_file_bytes(real), c.what);
    EXPECT_EQ(entries(dir_ / "data"), 1u) << "the temporary lives and dies beside the target";
  }
  EXPECT_EQ(entries(dir_ / "work"), 3u);

  // A dangling link makes its target, as writing through it would.
  fs::create_symlink("made.json", dir_ / "work" / "dangling.json");
  write_file_atomically(dir_ / "work" / "dangling.json", "{}");
  EXPECT_EQ(read_file_bytes(dir_ / "work" / "made.json"), "{}");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "work" / "dangling.json")));

  // A loop of links is a failure that says so, and nothing is written.
  fs::create_symlink("b.json", dir_ / "work" / "a.json");
  fs::create_symlink("a.json", dir_ / "work" / "b.json");
  const std::string message = failure_of([&] { write_file_atomically(dir_ / "work" / "a.json", "x"); });
  EXPECT_NE(message.find("符号链接"), std::string::npos) << message;
}

// A replaced file keeps its mode and, where the system allows it, its owner.
TEST_F(SafeWrite, KeepsTheModeAndOwnerOfTheReplacedFile) {
  const auto f = dir_ / "f.txt";
  write_file_atomically(f, "a");
  fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  write_file_atomically(f, "b");
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  ASSERT_EQ(::chown(f.c_str(), 4321, 8765), 0);
  write_file_atomically(f, "c");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file_bytes(f), "c");
}

// A rename gives the saved name a new file, so a second hard link keeps the
// old content whole; the saved name has the new content.
TEST_F(SafeWrite, AHardLinkKeepsTheOldContentWhole) {
  const auto f = dir_ / "f.txt";
  write_file_atomically(f, "old");
  fs::create_hard_link(f, dir_ / "other.txt");
  write_file_atomically(f, "new");
  EXPECT_EQ(read_file_bytes(f), "new");
  EXPECT_EQ(read_file_bytes(dir_ / "other.txt"), "old");
}

#else

// What Windows can promise: the replaced file keeps its hidden attribute and
// stays writable.
TEST_F(SafeWrite, KeepsTheAttributesOfTheReplacedFile) {
  const auto f = dir_ / "f.txt";
  write_file_atomically(f, "a");
  ASSERT_TRUE(SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_HIDDEN));
  write_file_atomically(f, "b");
  const DWORD attributes = GetFileAttributesW(f.c_str());
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(read_file_bytes(f), "b");
}

// Another program holding the file without sharing it: the save waits a
// little, then either replaces the file once it is let go, or fails saying
// that the file is in use, with the old content kept.
TEST_F(SafeWrite, AFileHeldByAnotherProgramIsWaitedForThenReported) {
  const auto f = dir_ / "f.txt";
  write_file_atomically(f, "old");
  auto hold = [&] {
    return CreateFileW(f.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };

  HANDLE held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string message = failure_of([&] { write_file_atomically(f, "new"); });
  CloseHandle(held);
  EXPECT_NE(message.find("占用"), std::string::npos) << message;
  EXPECT_EQ(read_file_bytes(f), "old");
  EXPECT_EQ(entries(), 1u);

  held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread release([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    CloseHandle(held);
  });
  EXPECT_NO_THROW(write_file_atomically(f, "new"));
  release.join();
  EXPECT_EQ(read_file_bytes(f), "new");
}

// While elevated, nothing is written through a folder link: not a save, not
// its backup, not a new file, not the log. Each is refused naming the link,
// and the file that was there keeps its content.
TEST_F(SafeWrite, AnElevatedProgramDoesNotWriteThroughALink) {
  if (!running_elevated()) GTEST_SKIP() << "links are refused only while elevated";
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directories(dir_ / "work");
  std::error_code ec;
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "linked", ec);
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "work" / kBackupFolder, ec);
  if (!fs::is_symlink(fs::symlink_status(dir_ / "linked"))) GTEST_SKIP() << "this system makes no symbolic links";

  const auto data = dir_ / "work" / "weapon_data.csv";
  write_file_atomically(data, "old");
  const std::function<void()> writes[] = {
      [&] { write_file_atomically(dir_ / "linked" / "weapon_data.csv", "x"); },
      [&] { write_file_keeping_backups(data, "new"); },
      [&] { NewFile::create(dir_ / "linked" / "record.csv"); },
  };
  for (const auto& write : writes) {
    const std::string message = failure_of(write);
    EXPECT_NE(message.find("符号链接、联接点或挂载点"), std::string::npos) << message;
  }
  EXPECT_FALSE(log::open_file(dir_ / "linked" / "veltrane.log"));
  EXPECT_EQ(read_file_bytes(data), "old");
  EXPECT_EQ(entries(dir_ / "elsewhere"), 0u);
}

#endif

}  // namespace
}  // namespace veltrane
