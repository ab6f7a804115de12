/*
 * Runs indexed tasks on a fixed set of threads plus the caller. run() publishes the task and count
 * with a new generation under the mutex and wakes the workers. Every thread, the caller included,
 * then pulls indices from one atomic counter. The last worker to finish wakes run(), which then
 * rethrows the lowest failing task's exception.
 */
#include "simulation/WorkerPool.hpp"

#include <algorithm>

WorkerPool::WorkerPool(int threads) {
  for (int t = 1; t < threads; ++t) workers_.emplace_back([this] { workerLoop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void WorkerPool::drain() {
  // Each fetch_add gives an index to one thread only, so each errors_ slot has one writer.
  for (int i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
    try {
      (*task_)(i);
    } catch (...) {
      errors_[i] = std::current_exception();
    }
  }
}

void WorkerPool::workerLoop() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    lock.unlock();
    drain();
    lock.lock();
    if (--busyWorkers_ == 0) finished_.notify_one();
  }
}

void WorkerPool::run(int count, const std::function<void(int)>& task) {
  if (count <= 0) return;
  errors_.assign((size_t)count, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_.store(0);
    busyWorkers_ = (int)workers_.size();
    ++generation_;
  }
  wake_.notify_all();
  drain();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return busyWorkers_ == 0; });
    task_ = nullptr;
  }
  for (const std::exception_ptr& e : errors_)
    if (e) std::rethrow_exception(e);
}

int resolveThreadCount(int requested, int tasks, int processesHere) {
  int n = requested;
  if (n <= 0) {
    const int cores = (int)std::thread::hardware_concurrency();
    // For example, 8 cores shared by 2 processes give 4, then 3 tasks cap the result at 3.
    n = std::max(1, cores / std::max(1, processesHere));
  }
  return std::max(1, std::min(n, tasks));
}
