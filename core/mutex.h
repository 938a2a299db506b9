// Mutex, MutexLock and CondVar: std::mutex and its condition variable with the thread-safety
// attributes clang needs to check GUARDED_BY and REQUIRES (the standard library carries none).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "core/thread_annotations.h"

namespace kestrava {

// Mutex is a std::mutex that clang's analysis knows as a capability.
//
//   mutable Mutex mu_;
//   int count_ GUARDED_BY(mu_) = 0;
class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mu_.lock(); }
  void unlock() RELEASE() { mu_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mu_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex mu_;
};

// MutexLock holds mu for its scope; unlock and lock let a scope step out of the lock for a while
// (to run a callback, say) and back in.
//
//   MutexLock lock(mu_);
//   ++count_;
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mu_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() RELEASE() {
    mu_.unlock();
    held_ = false;
  }
  void lock() ACQUIRE() {
    mu_.lock();
    held_ = true;
  }

 private:
  Mutex& mu_;
  bool held_ = true;
};

// CondVar is a condition variable over a Mutex the caller holds.
//
//   MutexLock lock(mu_);
//   ready_.wait(mu_, [&]() REQUIRES(mu_) { return done_; });
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void notifyOne() { cv_.notify_one(); }
  void notifyAll() { cv_.notify_all(); }

  // wait releases mu until notified (or woken spuriously) and holds it again on return.
  void wait(Mutex& mu) REQUIRES(mu) {
    std::unique_lock lock(mu.mu_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();
  }
  // wait returns once done() is true; done runs with mu held (annotate it REQUIRES(mu)).
  // The analysis cannot tie done's capability to mu, so these bodies are not analysed.
  template <typename Predicate>
  void wait(Mutex& mu, Predicate done) REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS {
    while (!done()) wait(mu);
  }
  // waitUntil returns at deadline or once notified; false when the deadline passed.
  template <typename Clock, typename Duration>
  bool waitUntil(Mutex& mu, const std::chrono::time_point<Clock, Duration>& deadline) REQUIRES(mu) {
    std::unique_lock lock(mu.mu_, std::adopt_lock);
    const bool notified = cv_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return notified;
  }
  // waitUntil with a predicate: true once done() holds, false if the deadline passed first.
  template <typename Clock, typename Duration, typename Predicate>
  bool waitUntil(Mutex& mu, const std::chrono::time_point<Clock, Duration>& deadline,
                 Predicate done) REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS {
    while (!done()) {
      if (!waitUntil(mu, deadline)) return done();
    }
    return true;
  }
  template <typename Rep, typename Period, typename Predicate>
  bool waitFor(Mutex& mu, const std::chrono::duration<Rep, Period>& timeout, Predicate done)
      REQUIRES(mu) NO_THREAD_SAFETY_ANALYSIS {
    return waitUntil(mu, std::chrono::steady_clock::now() + timeout, std::move(done));
  }

 private:
  std::condition_variable cv_;
};

}  // namespace kestrava
