#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "tests/support/scratch_folder.hpp"
#include "util/files.hpp"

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
    fs::permissions(dir_ / "f.txt", fs::perms::owner_all, ec);
    fs::remove_all(dir_);
  }
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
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
    try {
      c.act();
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path_to_utf8(c.file)), std::string::npos) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

TEST_F(SafeWrite, KeepsTheModeOfTheReplacedFile) {
  const auto f = dir_ / "f.txt";
  write_file_atomically(f, "a");
  fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
  write_file_atomically(f, "b");
  EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace veltrane
