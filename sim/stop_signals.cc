// StopSignals: a thread that waits for SIGINT or SIGTERM.
#include "sim/stop_signals.h"

#include <signal.h>

#include <utility>

namespace kestrava::sim {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void StopSignals::blockInThisAndLaterThreads() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

StopSignals::StopSignals(std::function<void()> onStop)
    : thread_([this, onStop = std::move(onStop)] {
        const sigset_t set = stopSignals();
        // Waking now and then lets the destructor end the thread without a signal.
        const timespec tick{0, 200'000'000};
        while (!done_) {
          if (sigtimedwait(&set, nullptr, &tick) > 0) {
            onStop();
            return;
          }
        }
      }) {}

StopSignals::~StopSignals() {
  done_ = true;
  thread_.join();
}

}  // namespace kestrava::sim
