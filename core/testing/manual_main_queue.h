// ManualMainQueue: the manual task runner of the tests, drained when and where a test says; it
// stands in for the main queue and for any other runner.
#pragma once

#include <deque>
#include <map>
#include <thread>
#include <utility>

#include "core/mutex.h"
#include "core/task_runner.h"

namespace kestrava {

// ManualMainQueue runs tasks only when a test drains it, on the test's own thread, which counts
// as the runner's thread. Delayed tasks wait for advanceBy to move its clock past their delay.
//
//   ManualMainQueue queue;
//   queue.postAfter(std::chrono::seconds(5), [] { ... });
//   queue.advanceBy(std::chrono::seconds(5));
//   queue.runUntilIdle();
class ManualMainQueue final : public TaskRunner {
 public:
  ManualMainQueue();
  void post(Task task) override;
  void postAfter(Clock::duration delay, Task task) override;
  bool runsTasksOnCurrentThread() const override;

  // runPendingTasks runs the tasks queued before the call (not those they queue) and returns
  // how many ran.
  int runPendingTasks();
  // runUntilIdle runs tasks until none is left, including those queued meanwhile.
  int runUntilIdle();
  bool hasPendingTasks() const;
  // advanceBy moves the queue's clock on by delta and queues the delayed tasks now due, by due
  // time; they run at the next drain.
  void advanceBy(Clock::duration delta);

 private:
  using TimerKey = std::pair<Clock::duration, std::uint64_t>;

  std::thread::id mainThread_;
  mutable Mutex mu_;
  std::deque<Task> tasks_ GUARDED_BY(mu_);
  std::map<TimerKey, Task> timers_ GUARDED_BY(mu_);
  Clock::duration now_ GUARDED_BY(mu_){};
  std::uint64_t nextSequence_ GUARDED_BY(mu_) = 0;
};

}  // namespace kestrava
