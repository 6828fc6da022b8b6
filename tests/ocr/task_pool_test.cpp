#include "ocr/task_pool.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(TaskPool, RunsEveryItemOnceJobAfterJob) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    TaskPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (std::size_t count : {0u, 1u, 2u, 7u, 100u}) {
      std::vector<std::atomic<int>> seen(count);
      pool.run(count, [&](std::size_t i) { ++seen[i]; });
      for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(seen[i].load(), 1) << "item " << i << " of " << count;
    }
  }
}

TEST(TaskPool, ItemsRunSideBySide) {
  TaskPool pool(2);
  // Each of two items waits until both have started: only two threads
  // working at once get through.
  std::atomic<int> started{0};
  std::set<std::thread::id> ids;
  std::mutex mutex;
  pool.run(2, [&](std::size_t) {
    ++started;
    while (started.load() < 2) std::this_thread::yield();
    std::lock_guard lock(mutex);
    ids.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(ids.size(), 2u);
}

TEST(TaskPool, AFailureComesBackAfterTheOtherItemsFinished) {
  TaskPool pool(2);
  std::atomic<int> done{0};
  EXPECT_THROW(pool.run(10,
                        [&](std::size_t i) {
                          if (i == 3) throw std::runtime_error("item 3");
                          ++done;
                        }),
               std::runtime_error);
  EXPECT_EQ(done.load(), 9);
  // The pool serves the next job.
  done = 0;
  pool.run(5, [&](std::size_t) { ++done; });
  EXPECT_EQ(done.load(), 5);
}

}  // namespace
}  // namespace veltrane
