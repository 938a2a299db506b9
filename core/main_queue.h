// The main queue: the task runner through which any thread queues work for the main thread, where
// all interface work, taps, lifecycle calls and alert buttons run.
#pragma once

#include <memory>

#include "core/task_runner.h"

namespace kestrava {

// The main queue is a TaskRunner: the platform's main loop, or a manual runner in tests.
using MainQueue = TaskRunner;

// The process-wide main queue. setMainQueue installs one and returns the previous one;
// mainQueue() is null until one is installed.
std::shared_ptr<MainQueue> setMainQueue(std::shared_ptr<MainQueue> queue);
std::shared_ptr<MainQueue> mainQueue();

// postToMain queues task on the installed main queue (dropped, with a log line, when none is).
void postToMain(MainQueue::Task task);

// onMainThread is true when the caller runs the installed main queue's tasks; false with none.
bool onMainThread();

}  // namespace kestrava
