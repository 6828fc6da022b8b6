#pragma once
// A few long-lived threads that, with the caller, share out the items of one
// job: the engine runs the segments of one panel side by side.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace veltrane {

class TaskPool {
 public:
  // `threads` counts the caller too: 1 runs everything on the caller.
  explicit TaskPool(int threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Calls work(i) once for every i in [0, count), spread over the threads,
  // and returns when all are done. The first failure is rethrown here after
  // the others have finished. One job at a time.
  void run(std::size_t count, const std::function<void(std::size_t)>& work);

 private:
  void worker_loop();
  void take_items();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  bool stopping_ = false;
  std::size_t generation_ = 0;  // counts jobs, so a worker joins each job once
  const std::function<void(std::size_t)>* work_ = nullptr;
  std::size_t count_ = 0, next_ = 0, finished_ = 0;
  int busy_ = 0;  // workers inside the current job
  std::exception_ptr failure_;
};

}  // namespace veltrane
