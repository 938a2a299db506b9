// TaskRunner: the seam every queue of work is reached through (the main thread, a phone
// session's delivery, the HTTP client's completions); tasks of one runner run one at a time, in
// order.
#pragma once

#include <chrono>

#include "core/unique_function.h"

namespace kestrava {

// TaskRunner queues closures for the thread (or test) that runs them. post never runs the task
// before returning, even when called on the runner's own thread. A Task is move-only: it owns
// what it carries, and what it owns is destroyed where the task runs or is dropped.
//
//   runner.post([] { ... });
//   runner.postAfter(std::chrono::seconds(10), [] { ... });
//   if (runner.runsTasksOnCurrentThread()) { ... }
class TaskRunner {
 public:
  using Task = UniqueFunction<void()>;
  using Clock = std::chrono::steady_clock;

  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  virtual ~TaskRunner() = default;

  // post queues task after the tasks queued before it. Safe from any thread. Once the runner
  // has ended, the task is dropped (destroyed on the calling thread).
  virtual void post(Task task) = 0;
  // postAfter queues task once delay has passed, after the tasks already queued by then; delayed
  // tasks run by due time, then in the order they were posted. Safe from any thread.
  virtual void postAfter(Clock::duration delay, Task task) = 0;
  // runsTasksOnCurrentThread is true when the calling thread is the one that runs this runner's
  // tasks (in one of its tasks, or in code they call).
  virtual bool runsTasksOnCurrentThread() const = 0;
};

}  // namespace kestrava
