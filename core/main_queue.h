// MainQueue: the seam through which any thread queues work for the main thread, where all
// interface work, taps, lifecycle calls and alert buttons run.
#pragma once

#include <functional>
#include <memory>

namespace kestrava {

class MainQueue {
 public:
  using Task = std::function<void()>;

  MainQueue() = default;
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;
  virtual ~MainQueue() = default;

  // post queues task to run on the main thread after the tasks queued before it. It never runs
  // the task before returning, even when called on the main thread. Safe from any thread.
  virtual void post(Task task) = 0;

  // isMainThread is true when the caller runs on the main thread.
  virtual bool isMainThread() const = 0;
};

// The process-wide main queue. setMainQueue installs one (the platform's loop, or a manual queue
// in tests) and returns the previous one; mainQueue() requires that one is installed.
std::shared_ptr<MainQueue> setMainQueue(std::shared_ptr<MainQueue> queue);
std::shared_ptr<MainQueue> mainQueue();

// postToMain queues task on the installed main queue.
void postToMain(MainQueue::Task task);

}  // namespace kestrava
