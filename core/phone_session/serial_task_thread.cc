// The serial task thread: an ordered queue, a timer heap and one worker.
#include "core/phone_session/serial_task_thread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/status.h"

namespace kestrava {

struct SerialTaskThread::State {
  // Timers by due time, then by the order they were posted.
  using TimerKey = std::pair<Clock::time_point, std::uint64_t>;

  explicit State(std::string threadName) : name(std::move(threadName)) {}

  // Moves every due timer into the queue. REQUIRES: mu held.
  void promoteDueTimers(Clock::time_point now) {
    while (!timers.empty() && timers.begin()->first.first <= now) {
      queue.push_back(std::move(timers.begin()->second));
      timers.erase(timers.begin());
    }
  }

  bool idleLocked(Clock::time_point now) const {
    return queue.empty() && !running && (timers.empty() || timers.begin()->first.first > now);
  }

  const std::string name;
  mutable std::mutex mu;
  std::condition_variable wake;  // the worker: a task, a timer or stop
  std::condition_variable idleChanged;
  std::deque<Task> queue;
  std::map<TimerKey, Task> timers;
  std::uint64_t nextSequence = 0;
  std::uint64_t completed = 0;
  bool running = false;
  bool stopping = false;
  std::thread::id threadId;
  std::thread thread;
};

SerialTaskThread::SerialTaskThread(std::string name)
    : state_(std::make_shared<State>(std::move(name))) {
  std::lock_guard lock(state_->mu);
  state_->thread = std::thread([state = state_] { run(state); });
  state_->threadId = state_->thread.get_id();
}

SerialTaskThread::~SerialTaskThread() {
  stop();
}

void SerialTaskThread::post(Task task) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopping) return;
    state_->queue.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void SerialTaskThread::postAfter(Clock::duration delay, Task task) {
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopping) return;
    state_->timers.emplace(State::TimerKey{Clock::now() + delay, state_->nextSequence++},
                           std::move(task));
  }
  state_->wake.notify_one();
}

bool SerialTaskThread::isCurrent() const {
  std::lock_guard lock(state_->mu);
  return state_->threadId == std::this_thread::get_id();
}

std::uint64_t SerialTaskThread::waitUntilIdle() {
  std::unique_lock lock(state_->mu);
  if (state_->threadId == std::this_thread::get_id()) return state_->completed;
  state_->idleChanged.wait(lock, [&] {
    return state_->idleLocked(Clock::now()) || (state_->stopping && !state_->thread.joinable());
  });
  return state_->completed;
}

bool SerialTaskThread::idle() const {
  std::lock_guard lock(state_->mu);
  return state_->idleLocked(Clock::now());
}

std::uint64_t SerialTaskThread::completedCount() const {
  std::lock_guard lock(state_->mu);
  return state_->completed;
}

void SerialTaskThread::stop() {
  std::thread worker;
  // Dropped tasks are destroyed after the lock is released: what they hold may post again.
  std::map<State::TimerKey, Task> droppedTimers;
  std::deque<Task> droppedTasks;
  {
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    droppedTimers.swap(state_->timers);
    if (state_->threadId == std::this_thread::get_id()) {
      // From a task: nothing may run after its owner is gone, so the rest is dropped and the
      // worker, which holds the state, ends on its own.
      droppedTasks.swap(state_->queue);
      if (state_->thread.joinable()) state_->thread.detach();
    } else {
      worker = std::move(state_->thread);
    }
  }
  state_->wake.notify_all();
  if (worker.joinable()) worker.join();
  state_->idleChanged.notify_all();
}

void SerialTaskThread::run(const std::shared_ptr<State>& state) {
  const std::string taskName = state->name + ": a task";
  std::unique_lock lock(state->mu);
  for (;;) {
    state->promoteDueTimers(Clock::now());
    if (state->queue.empty()) {
      if (state->stopping) break;
      state->idleChanged.notify_all();
      if (state->timers.empty()) {
        state->wake.wait(lock);
      } else {
        state->wake.wait_until(lock, state->timers.begin()->first.first);
      }
      continue;
    }
    Task task = std::move(state->queue.front());
    state->queue.pop_front();
    state->running = true;
    lock.unlock();
    runGuarded(taskName, task);
    // Whatever the task captured is released before the thread counts as idle.
    task = nullptr;
    lock.lock();
    state->running = false;
    ++state->completed;
  }
  state->idleChanged.notify_all();
}

}  // namespace kestrava
