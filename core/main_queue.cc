// The installed main queue and the manual test queue.
#include "core/main_queue.h"

#include <cassert>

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

ManualMainQueue::ManualMainQueue() : mainThread_(std::this_thread::get_id()) {}

void ManualMainQueue::post(Task task) {
  std::lock_guard lock(mu_);
  tasks_.push_back(std::move(task));
}

bool ManualMainQueue::isMainThread() const {
  return std::this_thread::get_id() == mainThread_;
}

int ManualMainQueue::runPendingTasks() {
  std::deque<Task> batch;
  {
    std::lock_guard lock(mu_);
    batch.swap(tasks_);
  }
  int ran = 0;
  for (auto& task : batch) {
    task();
    ++ran;
  }
  return ran;
}

int ManualMainQueue::runUntilIdle() {
  int ran = 0;
  while (int n = runPendingTasks()) ran += n;
  return ran;
}

bool ManualMainQueue::hasPendingTasks() const {
  std::lock_guard lock(mu_);
  return !tasks_.empty();
}

}  // namespace kestrava
