// PageEventLoop: the page's one thread as its runners see it, a loop that calls back after a
// delay (the browser's timers in the page, a manual clock in tests).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "core/task_runner.h"

namespace kestrava {

class PageTaskRunner;

// PageEventLoop is the small seam under every runner of the page: the loop can call a callback
// later, from its top level, and tell the time. The thread that makes it is the page's thread.
//
//   loop.schedule(std::chrono::milliseconds(20), [] { ... });
class PageEventLoop {
 public:
  using Clock = TaskRunner::Clock;
  using Callback = std::function<void()>;

  PageEventLoop() : thread_(std::this_thread::get_id()) {}
  PageEventLoop(const PageEventLoop&) = delete;
  PageEventLoop& operator=(const PageEventLoop&) = delete;
  virtual ~PageEventLoop() = default;

  // schedule has callback called once, on the page's thread, from the loop's top level (never
  // inside schedule, never inside another callback), once delay has passed. Callbacks not yet
  // called when the loop is destroyed never are. Safe from any thread the platform has.
  virtual void schedule(Clock::duration delay, Callback callback) = 0;
  // now is the clock the runners read their due times from.
  virtual Clock::time_point now() const = 0;

  // onPageThread is true on the thread that made the loop.
  bool onPageThread() const { return std::this_thread::get_id() == thread_; }

 private:
  friend class PageTaskRunner;

  const std::thread::id thread_;
  // Page thread only: the runner whose task runs now (null between tasks), and the runner that
  // answers for the page's own code outside every task (the main queue).
  const void* running_ = nullptr;
  const void* pageCode_ = nullptr;
};

}  // namespace kestrava
