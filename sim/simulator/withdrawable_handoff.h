// WithdrawableHandoff: work handed to another thread that the sender may withdraw until that
// thread takes it, and whose outcome the sender waits for with a deadline.
#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava::sim {

// WithdrawableHandoff is shared (std::shared_ptr) between a sender and the task it posts, so
// that a withdrawn task still finds it after the sender is gone. The task calls take() first and
// touches nothing of the sender's when it returns false; a taken task ends with finish(value).
//
//   auto handoff = std::make_shared<WithdrawableHandoff<int>>();
//   runner.post([handoff] {
//     if (handoff->take()) handoff->finish(compute());
//   });
//   if (handoff->waitOrWithdraw(deadline) == handoff->kWithdrawn) return tooLate();
//   return handoff->waitForValue();  // done, or taken and soon done
//
// T defaults to std::monostate for work that has no outcome but its end.
template <typename T = std::monostate>
class WithdrawableHandoff {
 public:
  // What waitOrWithdraw found at its deadline (or before it).
  enum Wait {
    kDone,       // the task finished
    kWithdrawn,  // the task was not taken and never will be
    kRunning,    // the task was taken and has not finished
  };

  WithdrawableHandoff() = default;
  WithdrawableHandoff(const WithdrawableHandoff&) = delete;
  WithdrawableHandoff& operator=(const WithdrawableHandoff&) = delete;

  // take claims the work for the calling task: false once the sender withdrew it.
  bool take() {
    MutexLock lock(mu_);
    if (withdrawn_) return false;
    taken_ = true;
    return true;
  }

  // finish ends taken work with its outcome and wakes the sender. The notification is made under
  // the lock, so a sender that wakes cannot end before it is done: a task may touch nothing of
  // the sender's after finish.
  void finish(T value = T{}) {
    MutexLock lock(mu_);
    value_ = std::move(value);
    changed_.notifyAll();
  }

  // waitOrWithdraw waits until the work is finished or deadline passes; work still not taken by
  // then is withdrawn.
  Wait waitOrWithdraw(std::chrono::steady_clock::time_point deadline) {
    MutexLock lock(mu_);
    if (changed_.waitUntil(mu_, deadline, [&]() REQUIRES(mu_) { return value_.has_value(); })) {
      return kDone;
    }
    if (taken_) return kRunning;
    withdrawn_ = true;
    return kWithdrawn;
  }

  // withdrawn is true once waitOrWithdraw withdrew the work.
  bool withdrawn() const {
    MutexLock lock(mu_);
    return withdrawn_;
  }

  // waitForValue waits, without a deadline, for taken work to finish and gives its outcome.
  // REQUIRES: waitOrWithdraw did not return kWithdrawn.
  T waitForValue() {
    MutexLock lock(mu_);
    changed_.wait(mu_, [&]() REQUIRES(mu_) { return value_.has_value(); });
    return std::move(*value_);
  }

 private:
  mutable Mutex mu_;
  CondVar changed_;
  bool taken_ GUARDED_BY(mu_) = false;
  bool withdrawn_ GUARDED_BY(mu_) = false;
  std::optional<T> value_ GUARDED_BY(mu_);  // set by finish
};

}  // namespace kestrava::sim
