// The serial task runner: one queue, one timer heap and one loop, shared with the thread that
// runs it, so that the loop outlives a runner destroyed by one of its own tasks.
#include "core/serial_task_runner.h"

#include <deque>
#include <map>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/mutex.h"
#include "core/status.h"

namespace kestrava {

struct SerialTaskRunner::State {
  // Timers by due time, then by the order they were posted.
  using TimerKey = std::pair<Clock::time_point, std::uint64_t>;
  enum class Phase { kIdle, kRunning, kEnded };

  explicit State(std::string runnerName) : name(std::move(runnerName)) {}

  void promoteDueTimers(Clock::time_point now) REQUIRES(mu) {
    while (!timers.empty() && timers.begin()->first.first <= now) {
      queue.push_back(std::move(timers.begin()->second));
      timers.erase(timers.begin());
    }
  }

  bool idleLocked(Clock::time_point now) const REQUIRES(mu) {
    return queue.empty() && !running && (timers.empty() || timers.begin()->first.first > now);
  }

  bool onLoopThread() const REQUIRES(mu) {
    return phase == Phase::kRunning && loopThread == std::this_thread::get_id();
  }

  // accepting says whether a task may still be queued; the first refusal is logged once the lock
  // is released (logLine never runs under mu).
  bool accepting(bool& logRefusal) REQUIRES(mu) {
    if (!quitRequested) return true;
    logRefusal = !refusalLogged;
    refusalLogged = true;
    return false;
  }

  const std::string name;
  mutable Mutex mu;
  CondVar wake;  // the loop: a task, a timer or quit
  CondVar idleChanged;
  std::deque<Task> queue GUARDED_BY(mu);
  std::map<TimerKey, Task> timers GUARDED_BY(mu);
  std::uint64_t nextSequence GUARDED_BY(mu) = 0;
  std::uint64_t completed GUARDED_BY(mu) = 0;
  bool running GUARDED_BY(mu) = false;
  bool quitRequested GUARDED_BY(mu) = false;
  bool refusalLogged GUARDED_BY(mu) = false;
  Phase phase GUARDED_BY(mu) = Phase::kIdle;
  std::thread::id loopThread GUARDED_BY(mu);
  std::thread ownThread GUARDED_BY(mu);
};

namespace {

void logRefused(const std::string& name) {
  logf("{} has ended: a task was dropped", name);
}

}  // namespace

SerialTaskRunner::SerialTaskRunner(std::string name, Start start)
    : state_(std::make_shared<State>(std::move(name))) {
  if (start == kOwnThread) this->start();
}

SerialTaskRunner::~SerialTaskRunner() {
  stop();
}

void SerialTaskRunner::post(Task task) {
  bool logRefusal = false;
  {
    MutexLock lock(state_->mu);
    if (state_->accepting(logRefusal)) {
      state_->queue.push_back(std::move(task));
      state_->wake.notifyOne();
      return;
    }
  }
  // The refused task is destroyed here, after the lock: what it holds may post again.
  if (logRefusal) logRefused(state_->name);
}

void SerialTaskRunner::postAfter(Clock::duration delay, Task task) {
  bool logRefusal = false;
  {
    MutexLock lock(state_->mu);
    if (state_->accepting(logRefusal)) {
      state_->timers.emplace(State::TimerKey{Clock::now() + delay, state_->nextSequence++},
                             std::move(task));
      state_->wake.notifyOne();
      return;
    }
  }
  if (logRefusal) logRefused(state_->name);
}

bool SerialTaskRunner::runsTasksOnCurrentThread() const {
  MutexLock lock(state_->mu);
  return state_->onLoopThread();
}

void SerialTaskRunner::start() {
  MutexLock lock(state_->mu);
  if (state_->phase != State::Phase::kIdle) return;
  state_->phase = State::Phase::kRunning;
  state_->ownThread = std::thread([state = state_] { loop(state); });
  state_->loopThread = state_->ownThread.get_id();
}

void SerialTaskRunner::run() {
  {
    MutexLock lock(state_->mu);
    if (state_->phase != State::Phase::kIdle) return;
    state_->phase = State::Phase::kRunning;
    state_->loopThread = std::this_thread::get_id();
  }
  // A copy: a task may destroy this runner, and state_ with it, while the loop runs.
  const auto state = state_;
  loop(state);
}

void SerialTaskRunner::quit() {
  // Dropped timers are destroyed after the lock is released: what they hold may post again.
  std::map<State::TimerKey, Task> droppedTimers;
  MutexLock lock(state_->mu);
  state_->quitRequested = true;
  droppedTimers.swap(state_->timers);
  state_->wake.notifyAll();
  state_->idleChanged.notifyAll();
  lock.unlock();
}

void SerialTaskRunner::stop() {
  quit();
  std::thread own;
  std::deque<Task> droppedTasks;
  {
    MutexLock lock(state_->mu);
    if (state_->onLoopThread()) {
      // From one of its own tasks: nothing more may run for an owner that is stopping (and may be
      // gone), so the queue is dropped and the loop, which holds the state, ends on its own.
      droppedTasks.swap(state_->queue);
      if (state_->ownThread.joinable()) state_->ownThread.detach();
      lock.unlock();
      return;
    }
    own = std::move(state_->ownThread);
    if (!own.joinable()) {
      // A loop on another caller's thread (run), or none: wait for it to end, if it runs.
      state_->idleChanged.wait(state_->mu, [&]() REQUIRES(state_->mu) {
        return state_->phase != State::Phase::kRunning;
      });
    }
  }
  if (own.joinable()) own.join();
}

std::uint64_t SerialTaskRunner::waitUntilIdle() {
  MutexLock lock(state_->mu);
  if (state_->onLoopThread()) return state_->completed;
  state_->idleChanged.wait(state_->mu, [&]() REQUIRES(state_->mu) {
    return state_->idleLocked(Clock::now()) || state_->phase == State::Phase::kEnded ||
           (state_->quitRequested && state_->phase == State::Phase::kIdle);
  });
  return state_->completed;
}

bool SerialTaskRunner::idle() const {
  MutexLock lock(state_->mu);
  return state_->idleLocked(Clock::now());
}

std::uint64_t SerialTaskRunner::completedCount() const {
  MutexLock lock(state_->mu);
  return state_->completed;
}

void SerialTaskRunner::loop(const std::shared_ptr<State>& state) {
  const std::string taskName = state->name + ": a task";
  MutexLock lock(state->mu);
  for (;;) {
    state->promoteDueTimers(Clock::now());
    if (state->queue.empty()) {
      if (state->quitRequested) break;  // everything queued before the quit has run
      state->idleChanged.notifyAll();
      if (state->timers.empty()) {
        state->wake.wait(state->mu);
      } else {
        // A copy: the timer may be dropped (by quit) while the loop waits for it.
        const Clock::time_point due = state->timers.begin()->first.first;
        state->wake.waitUntil(state->mu, due);
      }
      continue;
    }
    Task task = std::move(state->queue.front());
    state->queue.pop_front();
    state->running = true;
    lock.unlock();
    runGuarded(taskName, task);
    // Whatever the task captured is released before the runner counts as idle.
    task = nullptr;
    lock.lock();
    state->running = false;
    ++state->completed;
  }
  state->phase = State::Phase::kEnded;
  state->idleChanged.notifyAll();
}

}  // namespace kestrava
