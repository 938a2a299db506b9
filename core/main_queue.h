// MainQueue: the seam through which any thread queues work for the main thread, where all
// interface work, taps, lifecycle calls and alert buttons run.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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
