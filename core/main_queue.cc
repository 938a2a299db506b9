// The installed main queue.
#include "core/main_queue.h"

#include "core/log.h"
#include "core/mutex.h"

namespace kestrava {
namespace {

struct Installed {
  Mutex mu;
  std::shared_ptr<MainQueue> queue GUARDED_BY(mu);
};

Installed& installed() {
  static Installed it;
  return it;
}

}  // namespace

std::shared_ptr<MainQueue> setMainQueue(std::shared_ptr<MainQueue> queue) {
  auto& it = installed();
  MutexLock lock(it.mu);
  std::swap(it.queue, queue);
  return queue;
}

std::shared_ptr<MainQueue> mainQueue() {
  auto& it = installed();
  MutexLock lock(it.mu);
  return it.queue;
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
