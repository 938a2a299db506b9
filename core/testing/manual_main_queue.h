// ManualMainQueue: the test double of the main-queue seam, drained when and where a test says.
#pragma once

#include <deque>
#include <mutex>
#include <thread>

#include "core/main_queue.h"

namespace kestrava {

// ManualMainQueue is the test double: tasks run only when a test drains the queue, on the
// test's own thread, which counts as the main thread.
class ManualMainQueue final : public MainQueue {
 public:
  ManualMainQueue();
  void post(Task task) override;
  bool isMainThread() const override;

  // runPendingTasks runs the tasks queued before the call (not those they queue) and returns
  // how many ran.
  int runPendingTasks();
  // runUntilIdle runs tasks until none is left, including those queued meanwhile.
  int runUntilIdle();
  bool hasPendingTasks() const;

 private:
  std::thread::id mainThread_;
  mutable std::mutex mu_;
  std::deque<Task> tasks_;
};

}  // namespace kestrava
