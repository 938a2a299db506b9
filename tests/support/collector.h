// Collector and eventually: how a test waits. A Collector keeps what other threads hand in and
// wakes the test as it arrives; eventually polls a state that announces nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava::test_support {

// kPatience is how long a test waits for what must come: long enough never to end a test that
// works, however loaded the machine; it only ends a hanging one.
inline constexpr std::chrono::seconds kPatience{30};

// Collector<T> collects values from any thread in the order they were added; a test reads them
// or waits until they satisfy a condition. To show that something did not arrive, wait for an
// ordered sentinel (a later value through the same channel) instead of sleeping.
//
//   Collector<PhoneError> errors;
//   session.sendMessage(message, nullptr, [&](const PhoneError& e) { errors.add(e); });
//   ASSERT_TRUE(errors.eventually([](const auto& all) { return all.size() == 1; }));
template <typename T>
class Collector {
 public:
  Collector() = default;
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // add appends value and wakes every waiter. Any thread.
  void add(T value) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    items_.push_back(std::move(value));
    changed_.notifyAll();
  }

  std::vector<T> items() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return items_;
  }
  std::size_t size() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return items_.size();
  }
  void clear() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    items_.clear();
  }

  // eventually waits until done(items) holds, at most timeout; true when it held. done runs with
  // the collector's lock held: it must not call the collector.
  bool eventually(const std::function<bool(const std::vector<T>&)>& done,
                  std::chrono::milliseconds timeout = kPatience) const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return changed_.waitFor(mu_, timeout, [&]() REQUIRES(mu_) { return done(items_); });
  }
  // eventuallyHolds waits until at least n values have arrived.
  bool eventuallyHolds(std::size_t n, std::chrono::milliseconds timeout = kPatience) const {
    return eventually([n](const std::vector<T>& all) { return all.size() >= n; }, timeout);
  }

 private:
  mutable Mutex mu_;
  mutable CondVar changed_;
  std::vector<T> items_ GUARDED_BY(mu_);
};

// eventually polls condition until it holds, at most timeout; true when it held. For states that
// no callback announces (a file that appears, another component's flag); whatever a callback
// hands over goes through a Collector instead.
//
//   ASSERT_TRUE(eventually([&] { return fs::exists(socketPath); }));
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = kPatience,
                       std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(poll);
  }
  return true;
}

}  // namespace kestrava::test_support
