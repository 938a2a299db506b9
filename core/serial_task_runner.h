// SerialTaskRunner: the TaskRunner implemented on a thread: an ordered queue, a timer heap and
// one loop, run on a thread of its own (a phone session's delivery, the HTTP client's
// completions) or on the thread that calls run (the process's main thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/task_runner.h"

namespace kestrava {

// An exception a task throws is logged ("<name>: a task failed: ...") and stops nothing. The
// runner may be destroyed by one of its own tasks: the running task finishes, the rest is
// dropped, and the loop ends without touching the destroyed runner.
//
//   SerialTaskRunner delivery("delivery");          // runs on a thread of its own at once
//   delivery.post([] { ... });
//
//   auto loop = std::make_shared<SerialTaskRunner>("main thread", SerialTaskRunner::kLater);
//   setMainQueue(loop);
//   loop->run();                                    // on this thread, until quit
class SerialTaskRunner : public TaskRunner {
 public:
  enum Start { kOwnThread, kLater };

  // With kOwnThread the loop starts on a new thread at once; with kLater it waits for start()
  // or run(). Tasks posted before the loop runs wait for it.
  explicit SerialTaskRunner(std::string name, Start start = kOwnThread);
  // Stops the runner (see stop()). REQUIRES: run() has returned, if it was used and the runner
  // is not destroyed by one of its own tasks.
  ~SerialTaskRunner() override;

  void post(Task task) override;
  void postAfter(Clock::duration delay, Task task) override;
  bool runsTasksOnCurrentThread() const override;

  // start runs the loop on a new thread and returns at once. Does nothing if the loop already
  // runs or has ended.
  void start();
  // run runs the loop on the calling thread until quit or stop. Returns at once if the loop
  // already runs or has ended.
  void run();

  // quit lets the tasks already queued run, drops the delayed ones, then ends the loop; later
  // posts are dropped (the first drop is logged). Returns at once. Safe from any thread.
  void quit();
  // stop quits and waits until the loop has ended. Called from one of the runner's own tasks it
  // drops the queued tasks too and lets the loop end after the running task. Safe to call more
  // than once.
  void stop();

  // waitUntilIdle returns once no task is queued, due or running (or the loop has ended), and
  // reports how many tasks have completed so far. Called from one of the runner's tasks it
  // returns at once.
  std::uint64_t waitUntilIdle();
  // idle and completedCount read the same state without waiting.
  bool idle() const;
  std::uint64_t completedCount() const;

 private:
  struct State;
  static void loop(const std::shared_ptr<State>& state);
  std::shared_ptr<State> state_;
};

}  // namespace kestrava
