// SerialTaskThread: a thread of its own that runs posted tasks one at a time, in order; the
// delivery thread of a phone session is one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrava {

// Tasks run in the order they were posted; a delayed task runs once its delay has passed, after
// the tasks already queued by then. An exception a task throws is logged and stops nothing.
//
//   SerialTaskThread delivery("delivery");
//   delivery.post([] { ... });
//   delivery.postAfter(std::chrono::seconds(10), [] { ... });
class SerialTaskThread {
 public:
  using Task = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  explicit SerialTaskThread(std::string name);
  // Stops the thread (see stop()).
  ~SerialTaskThread();
  SerialTaskThread(const SerialTaskThread&) = delete;
  SerialTaskThread& operator=(const SerialTaskThread&) = delete;

  // post queues task. Dropped once the thread stops. Safe from any thread.
  void post(Task task);
  // postAfter queues task to run after delay. Delayed tasks still waiting when the thread stops
  // are dropped. Safe from any thread.
  void postAfter(Clock::duration delay, Task task);

  // isCurrent is true when the caller runs on this thread.
  bool isCurrent() const;

  // waitUntilIdle returns once no task is queued, due or running, and reports how many tasks
  // have completed so far. Called on the thread itself it returns at once.
  std::uint64_t waitUntilIdle();
  // idle and completedCount read the same state without waiting.
  bool idle() const;
  std::uint64_t completedCount() const;

  // stop runs the tasks already queued, drops the delayed ones and ends the thread; later posts
  // are dropped. Called on the thread itself (from a task), it drops the queued tasks instead
  // and lets the thread end after the running task. Safe to call more than once.
  void stop();

 private:
  struct State;
  static void run(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace kestrava
