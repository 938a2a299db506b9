// The installed main queue.
#include "core/main_queue.h"

#include <cassert>
#include <mutex>

#include "core/log.h"

namespace kestrava {
namespace {

std::mutex& installMutex() {
  static std::mutex mu;
  return mu;
}
std::shared_ptr<MainQueue>& installed() {
  static std::shared_ptr<MainQueue> queue;
  return queue;
}

}  // namespace

std::shared_ptr<MainQueue> setMainQueue(std::shared_ptr<MainQueue> queue) {
  std::lock_guard lock(installMutex());
  std::swap(installed(), queue);
  return queue;
}

std::shared_ptr<MainQueue> mainQueue() {
  std::lock_guard lock(installMutex());
  return installed();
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
