// The manual main queue of the tests.
#include "core/testing/manual_main_queue.h"

namespace kestrava {

ManualMainQueue::ManualMainQueue() : mainThread_(std::this_thread::get_id()) {}

void ManualMainQueue::post(Task task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
}

bool ManualMainQueue::isMainThread() const {
  return std::this_thread::get_id() == mainThread_;
}

int ManualMainQueue::runPendingTasks() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(tasks_);
  }
  int ran = 0;
  for (auto& task : batch) {
    task();
    ++ran;
  }
  return ran;
}

int ManualMainQueue::runUntilIdle() {
  int ran = 0;
  while (int n = runPendingTasks()) ran += n;
  return ran;
}

bool ManualMainQueue::hasPendingTasks() const {
  std::lock_guard lock(mu_);
  return !tasks_.empty();
}

}  // namespace kestrava
