#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "config/live_text.hpp"

namespace veltrane {
namespace {

// The scan thread reads while the UI thread types: every read must be one
// whole text that was set, never a mixture or a torn copy.
TEST(LiveText, ReadsAreWholeValuesWhileAnotherThreadWrites) {
  const std::string a(4096, 'a');
  const std::string b = "0." + std::string(6000, '5');
  LiveText text(a);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) text.set(i % 2 ? a : b);
    done = true;
  });
  int reads = 0;
  while (!done || reads < 100) {
    const std::string seen = text.get();
    ASSERT_TRUE(seen == a || seen == b);
    ++reads;
  }
  writer.join();
  EXPECT_EQ(text.get(), a);  // the last value set (i = 19999 is odd)
}

}  // namespace
}  // namespace veltrane
