#ifndef QUILLON_WORKERPOOL_HPP
#define QUILLON_WORKERPOOL_HPP

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of threads that run the tasks 0 .. count - 1 of one call of
// run() and wait for the next call. The calling thread takes tasks too, so a
// pool of n threads starts n - 1. Tasks are handed out one at a time in index
// order to whichever thread is free, so that short and long tasks balance;
// what a task computes must not depend on the thread that runs it.
class WorkerPool {
 public:
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int threads() const { return (int)workers_.size() + 1; }

  // Runs task(i) for every i in [0, count) and returns when all have ended.
  // A task that throws does not stop the others; once all have ended, the
  // exception of the lowest failing index is thrown again here.
  void run(int count, const std::function<void(int)>& task);

 private:
  void workerLoop();
  void drain();

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  uint64_t generation_ = 0;  // calls of run() so far
  bool stopping_ = false;
  int busyWorkers_ = 0;  // workers still inside the current call

  // The current call: read by the workers between wake-up and finish.
  const std::function<void(int)>* task_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  std::vector<std::exception_ptr> errors_;  // one slot per task of the call
};

// The threads to use for -j value requested (0: one per core of this
// machine, shared among processesHere processes of the run) over tasks
// tasks: at least 1, at most tasks.
int resolveThreadCount(int requested, int tasks, int processesHere = 1);

#endif
