// The installed main queue.
#include "core/main_queue.h"

#include "core/guarded_value.h"
#include "core/log.h"

namespace kestrava {
namespace {

// Holds one process-wide slot for the main queue, which setMainQueue swaps. The other functions
// work on their own shared_ptr copy, so a queue replaced during a post stays alive until that post
// returns, and the null check and the call see the same queue.
GuardedValue<std::shared_ptr<MainQueue>>& installed() {
  static GuardedValue<std::shared_ptr<MainQueue>> queue;
  return queue;
}

}  // namespace

std::shared_ptr<MainQueue> setMainQueue(std::shared_ptr<MainQueue> queue) {
  return installed().exchange(std::move(queue));
}

std::shared_ptr<MainQueue> mainQueue() {
  return installed().get();
}

void postToMain(MainQueue::Task task) {
  auto queue = mainQueue();
  if (!queue) {
    logLine("no main queue installed: a task for the main thread was dropped");
    return;
  }
  queue->post(std::move(task));
}

}  // namespace kestrava

namespace kestrava {

bool onMainThread() {
  auto queue = mainQueue();
  return queue && queue->runsTasksOnCurrentThread();
}

}  // namespace kestrava
