#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "util/files.hpp"

namespace veltrane {
namespace {
namespace fs = std::filesystem;

class SafeWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("veltrane-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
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

TEST_F(SafeWrite, FolderInTheWayOrMissingFolderFails) {
  fs::create_directory(dir_ / "d");
  EXPECT_THROW(write_file_atomically(dir_ / "d", "x"), std::runtime_error);
  EXPECT_THROW(write_file_atomically(dir_ / "nope" / "f.txt", "x"), std::runtime_error);
  EXPECT_THROW(read_file_bytes(dir_ / "d"), std::runtime_error);
  EXPECT_THROW(read_file_bytes(dir_ / "missing"), std::runtime_error);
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
