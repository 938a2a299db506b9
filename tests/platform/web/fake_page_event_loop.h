// FakePageEventLoop: the page's event loop in tests, with a clock that moves only when the test
// says, and callbacks called only when the test lets the loop turn.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "core/mutex.h"
#include "platform/web/page_event_loop.h"

namespace kestrava::test_support {

//   FakePageEventLoop loop;
//   PageTaskRunner runner("main thread", loop, PageTaskRunner::kAnswersForPageCode);
//   runner.postAfter(20ms, [] { ... });
//   loop.advanceBy(20ms);
//   loop.runDue();
class FakePageEventLoop final : public PageEventLoop {
 public:
  void schedule(Clock::duration delay, Callback callback) override EXCLUDES(mu_) {
    MutexLock lock(mu_);
    callbacks_.emplace(std::pair{now_ + delay, nextSequence_++}, std::move(callback));
  }
  Clock::time_point now() const override EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return now_;
  }

  // runDue is one turn of the loop: it calls the callbacks that were scheduled and due when it
  // began, each from the top level, and returns how many it called. Those they schedule wait
  // for the next turn, as a browser's timers do.
  int runDue() EXCLUDES(mu_) {
    std::uint64_t end = 0;
    {
      MutexLock lock(mu_);
      end = nextSequence_;
    }
    int called = 0;
    while (true) {
      Callback callback;
      {
        MutexLock lock(mu_);
        auto due = callbacks_.begin();
        while (due != callbacks_.end() && due->first.first <= now_ && due->first.second >= end) {
          ++due;
        }
        if (due == callbacks_.end() || due->first.first > now_) return called;
        callback = std::move(due->second);
        callbacks_.erase(due);
      }
      callback();
      ++called;
    }
  }
  void advanceBy(Clock::duration delta) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    now_ += delta;
  }
  // waiting is how many callbacks are scheduled and not yet called.
  std::size_t waiting() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return callbacks_.size();
  }

 private:
  mutable Mutex mu_;
  Clock::time_point now_ GUARDED_BY(mu_){};
  std::map<std::pair<Clock::time_point, std::uint64_t>, Callback> callbacks_ GUARDED_BY(mu_);
  std::uint64_t nextSequence_ GUARDED_BY(mu_) = 0;
};

}  // namespace kestrava::test_support
