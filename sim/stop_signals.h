// StopSignals: SIGINT and SIGTERM turned into one call on a thread of their own, so that a
// simulator run ends cleanly when its terminal or its supervisor asks.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace kestrava::sim {

// StopSignals waits on a thread of its own for SIGINT or SIGTERM (blocked in every other thread)
// and then runs onStop once.
class StopSignals {
 public:
  // Blocks both signals in this thread and in the threads it starts later, and ignores SIGPIPE.
  // Call before any other thread starts.
  static void blockInThisAndLaterThreads();

  explicit StopSignals(std::function<void()> onStop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace kestrava::sim
