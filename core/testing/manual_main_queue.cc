// The manual task runner of the tests.
#include "core/testing/manual_main_queue.h"

#include "core/status.h"

namespace kestrava {

// Delayed tasks wait in a map until advanceBy moves the clock, then join the queue that
// runPendingTasks drains. The clock starts at zero and ignores real time, and the constructing
// thread counts as the runner's thread whichever thread drains.
ManualMainQueue::ManualMainQueue() : mainThread_(std::this_thread::get_id()) {}

void ManualMainQueue::post(Task task) {
  MutexLock lock(mu_);
  tasks_.push_back(std::move(task));
}

void ManualMainQueue::postAfter(Clock::duration delay, Task task) {
  MutexLock lock(mu_);
  // The sequence number keeps keys unique, so two tasks due at 5 s both stay, in posting order.
  timers_.emplace(TimerKey{now_ + delay, nextSequence_++}, std::move(task));
}

bool ManualMainQueue::runsTasksOnCurrentThread() const {
  return std::this_thread::get_id() == mainThread_;
}

int ManualMainQueue::runPendingTasks() {
  std::deque<Task> batch;
  {
    MutexLock lock(mu_);
    // The lock is released before a task runs, so tasks can post here; what they post lands in
    // tasks_, not in this batch.
    batch.swap(tasks_);
  }
  int ran = 0;
  for (auto& task : batch) {
    runGuarded("main queue: a task", task);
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
  MutexLock lock(mu_);
  return !tasks_.empty();
}

void ManualMainQueue::advanceBy(Clock::duration delta) {
  MutexLock lock(mu_);
  now_ += delta;
  while (!timers_.empty() && timers_.begin()->first.first <= now_) {
    tasks_.push_back(std::move(timers_.begin()->second));
    timers_.erase(timers_.begin());
  }
}

}  // namespace kestrava
