// The page's task runner: an ordered queue, a timer map and one outstanding wake-up.
#include "platform/web/page_task_runner.h"

#include <cassert>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <utility>

#include "core/log.h"
#include "core/mutex.h"
#include "core/status.h"

namespace kestrava {

struct PageTaskRunner::State {
  State(std::string runnerName, PageEventLoop& pageLoop)
      : name(std::move(runnerName)), where(name + ": a task"), loop(pageLoop) {}

  const std::string name;
  const std::string where;
  PageEventLoop& loop;

  Mutex mu;
  std::deque<Task> ready GUARDED_BY(mu);
  // Delayed tasks by due time, then by the order they were posted.
  std::map<std::pair<Clock::time_point, std::uint64_t>, Task> timers GUARDED_BY(mu);
  std::uint64_t nextSequence GUARDED_BY(mu) = 0;
  // The wake-ups asked of the loop and not yet come.
  std::multiset<Clock::time_point> asked GUARDED_BY(mu);
  bool ended GUARDED_BY(mu) = false;
};

PageTaskRunner::PageTaskRunner(std::string name, PageEventLoop& loop, Role role)
    : state_(std::make_shared<State>(std::move(name), loop)) {
  assert(loop.onPageThread() && "a page runner is made on the page's thread");
  if (role == kAnswersForPageCode) {
    if (loop.pageCode_) {
      logf("{}: the page already has a main queue; this runner answers for its own tasks only",
           state_->name);
    } else {
      loop.pageCode_ = state_.get();
    }
  }
}

PageTaskRunner::~PageTaskRunner() {
  PageEventLoop& loop = state_->loop;
  if (loop.pageCode_ == state_.get()) loop.pageCode_ = nullptr;
  std::deque<Task> ready;
  std::map<std::pair<Clock::time_point, std::uint64_t>, Task> timers;
  {
    MutexLock lock(state_->mu);
    state_->ended = true;
    ready.swap(state_->ready);
    timers.swap(state_->timers);
  }
  // The dropped tasks are destroyed here, outside the lock: their captures may post.
}

void PageTaskRunner::post(Task task) {
  {
    MutexLock lock(state_->mu);
    if (state_->ended) return;
    state_->ready.push_back(std::move(task));
  }
  askForWakeUp(state_);
}

void PageTaskRunner::postAfter(Clock::duration delay, Task task) {
  {
    MutexLock lock(state_->mu);
    if (state_->ended) return;
    const Clock::time_point due = state_->loop.now() + std::max(delay, Clock::duration::zero());
    state_->timers.emplace(std::pair{due, state_->nextSequence++}, std::move(task));
  }
  askForWakeUp(state_);
}

bool PageTaskRunner::runsTasksOnCurrentThread() const {
  const PageEventLoop& loop = state_->loop;
  if (!loop.onPageThread()) return false;
  if (loop.running_) return loop.running_ == state_.get();
  return loop.pageCode_ == state_.get();
}

int PageTaskRunner::runDue() {
  return runDue(state_);
}

int PageTaskRunner::runDue(const std::shared_ptr<State>& state) {
  PageEventLoop& loop = state->loop;
  assert(loop.onPageThread() && loop.running_ != state.get());
  std::deque<Task> batch;
  {
    MutexLock lock(state->mu);
    if (state->ended) return 0;
    // Due timers join the queue behind the tasks already in it, by due time.
    const Clock::time_point now = loop.now();
    while (!state->timers.empty() && state->timers.begin()->first.first <= now) {
      state->ready.push_back(std::move(state->timers.begin()->second));
      state->timers.erase(state->timers.begin());
    }
    batch.swap(state->ready);
  }
  int ran = 0;
  const void* outer = loop.running_;
  while (!batch.empty()) {
    loop.running_ = state.get();
    {
      // The task's captures end inside its turn, as on a runner with a thread.
      Task task = std::move(batch.front());
      batch.pop_front();
      runGuarded(state->where, task);
    }
    loop.running_ = outer;
    ++ran;
    MutexLock lock(state->mu);
    if (state->ended) return ran;  // destroyed by that task: the rest of the batch is dropped
  }
  askForWakeUp(state);
  return ran;
}

void PageTaskRunner::askForWakeUp(const std::shared_ptr<State>& state) {
  PageEventLoop& loop = state->loop;
  Clock::time_point when;
  {
    MutexLock lock(state->mu);
    if (state->ended) return;
    if (!state->ready.empty()) {
      when = loop.now();
    } else if (!state->timers.empty()) {
      when = state->timers.begin()->first.first;
    } else {
      return;
    }
    // A wake-up already asked for by then will do; an earlier one is added (the later one
    // still comes, finds nothing due or runs what is, and asks again only if work waits).
    if (!state->asked.empty() && *state->asked.begin() <= when) return;
    state->asked.insert(when);
  }
  const Clock::duration delay = std::max(when - loop.now(), Clock::duration::zero());
  loop.schedule(delay, [weak = std::weak_ptr<State>(state), when] {
    std::shared_ptr<State> woken = weak.lock();
    if (!woken) return;
    {
      MutexLock lock(woken->mu);
      if (auto it = woken->asked.find(when); it != woken->asked.end()) woken->asked.erase(it);
    }
    // runDue asks for the next wake-up, also when this one came before anything was due.
    runDue(woken);
  });
}

}  // namespace kestrava
