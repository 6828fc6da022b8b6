#include "ocr/task_pool.hpp"

#include <algorithm>
#include <utility>

namespace veltrane {

TaskPool::TaskPool(int threads) {
  for (int i = 1; i < std::max(1, threads); ++i) workers_.emplace_back([this] { worker_loop(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void TaskPool::take_items() {
  // Called with the mutex held; runs each item with it released.
  std::unique_lock lock(mutex_, std::adopt_lock);
  while (next_ < count_) {
    const std::size_t item = next_++;
    lock.unlock();
    std::exception_ptr failure;
    try {
      (*work_)(item);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    if (failure && !failure_) failure_ = failure;
    ++finished_;
  }
  lock.release();
}

void TaskPool::worker_loop() {
  std::unique_lock lock(mutex_);
  std::size_t seen = 0;  // jobs are counted from the pool's making, before this thread may start
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    ++busy_;
    take_items();
    --busy_;
    if (finished_ == count_ && busy_ == 0) done_.notify_all();
  }
}

void TaskPool::run(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  std::unique_lock lock(mutex_);
  work_ = &work;
  count_ = count;
  next_ = finished_ = 0;
  failure_ = nullptr;
  ++generation_;
  if (count > 1 && !workers_.empty()) wake_.notify_all();
  take_items();
  // Every item is finished and no worker still holds the job.
  done_.wait(lock, [&] { return finished_ == count_ && busy_ == 0; });
  work_ = nullptr;
  count_ = 0;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace veltrane
