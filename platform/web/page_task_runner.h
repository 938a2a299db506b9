// PageTaskRunner: the TaskRunner of a page with one thread; every runner of the page (the main
// queue, a phone session's delivery, the HTTP completions) is one, driven by the page's loop.
#pragma once

#include <memory>
#include <string>

#include "core/task_runner.h"
#include "platform/web/page_event_loop.h"

namespace kestrava {

// PageTaskRunner keeps its queue and timers itself and asks the loop for one wake-up at a time:
// at once when a task is queued, at the earliest due time when only delayed tasks wait. A
// wake-up runs the tasks queued when it began (those they post wait for the next one, so the
// page's own events run in between) and asks for the next wake-up.
//
// runsTasksOnCurrentThread is true on the page's thread while one of this runner's tasks runs.
// Between tasks, on the page's thread (an input handler, a call from the page's script, main),
// the runner made with kAnswersForPageCode (the main queue: at most one per loop) is true and
// every other runner false, so the main-thread rules hold as on a platform with threads: the
// page's calls into the watch count as the main thread, a delivery task does not.
//
// An exception a task throws is logged ("<name>: a task failed: ...") and stops nothing. The
// runner may be destroyed by one of its own tasks: that task finishes and the rest is dropped.
//
//   PageTaskRunner main("main thread", loop, PageTaskRunner::kAnswersForPageCode);
//   PageTaskRunner delivery("delivery", loop);
class PageTaskRunner final : public TaskRunner {
 public:
  enum Role { kOwnTasksOnly, kAnswersForPageCode };

  // REQUIRES: loop outlives the runner; made on the page's thread.
  PageTaskRunner(std::string name, PageEventLoop& loop, Role role = kOwnTasksOnly);
  // Drops the tasks still queued; a wake-up asked for earlier then does nothing.
  ~PageTaskRunner() override;

  void post(Task task) override;
  void postAfter(Clock::duration delay, Task task) override;
  bool runsTasksOnCurrentThread() const override;

  // runDue runs the tasks due now, as a wake-up does, and returns how many ran. REQUIRES: on the
  // page's thread, outside this runner's tasks.
  int runDue();

 private:
  struct State;
  static int runDue(const std::shared_ptr<State>& state);
  static void askForWakeUp(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
};

}  // namespace kestrava
