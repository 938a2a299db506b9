// GuardedValue: a value that two threads read and write whole, as the extension state needs.
#pragma once

#include <utility>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava {

// GuardedValue<T> hands out copies under a small lock: a reader sees the old or the new value,
// never a torn one, and a shared record it got stays valid after another thread replaces it.
//
//   GuardedValue<PlistDictionaryPtr> empdict;
//   empdict.set(record);              // any thread
//   PlistDictionaryPtr mine = empdict.get();
template <typename T>
class GuardedValue {
 public:
  GuardedValue() = default;
  explicit GuardedValue(T value) : value_(std::move(value)) {}
  GuardedValue(const GuardedValue&) = delete;
  GuardedValue& operator=(const GuardedValue&) = delete;

  T get() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return value_;
  }

  void set(T value) EXCLUDES(mu_) { exchange(std::move(value)); }

  // exchange stores value and returns the one it replaced. The old value is handed back rather
  // than destroyed under the lock, so releasing a large record never blocks other readers.
  T exchange(T value) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    std::swap(value_, value);
    return value;
  }

 private:
  mutable Mutex mu_;
  T value_ GUARDED_BY(mu_){};
};

}  // namespace kestrava
