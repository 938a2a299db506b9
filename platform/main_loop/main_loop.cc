// The main loop: one queue, one thread, a clean end.
#include "platform/main_loop/main_loop.h"

#include <exception>

#include "core/log.h"
#include "core/status.h"

namespace kestrava {

// Quits first, so the loop runs what is queued and ends; only then can the join return.
MainLoop::~MainLoop() {
  quit();
  std::thread own;
  {
    std::lock_guard lock(mu_);
    // Taken out under the lock but joined outside it, because loop needs mu_ to finish.
    own = std::move(ownThread_);
  }
  if (!own.joinable()) return;
  if (own.get_id() == std::this_thread::get_id()) {
    // Destroyed by one of its own tasks: the thread cannot wait for itself.
    own.detach();
  } else {
    own.join();
  }
}

void MainLoop::post(Task task) {
  {
    std::lock_guard lock(mu_);
    if (!quitRequested_) {
      tasks_.push_back(std::move(task));
      wake_.notify_one();
      return;
    }
    if (droppedLogged_) return;
    droppedLogged_ = true;
  }
  logLine("main loop has ended: a task for the main thread was dropped");
}

bool MainLoop::isMainThread() const {
  std::lock_guard lock(mu_);
  return phase_ != Phase::kIdle && phase_ != Phase::kEnded &&
         loopThread_ == std::this_thread::get_id();
}

void MainLoop::start() {
  std::lock_guard lock(mu_);
  if (phase_ != Phase::kIdle) return;
  phase_ = Phase::kRunning;
  // The new thread's loop blocks on mu_ until start returns, so no task runs before loopThread_ is
  // set.
  ownThread_ = std::thread([this] { loop(); });
  loopThread_ = ownThread_.get_id();
}

void MainLoop::run() {
  {
    std::lock_guard lock(mu_);
    if (phase_ != Phase::kIdle) return;
    phase_ = Phase::kRunning;
    loopThread_ = std::this_thread::get_id();
  }
  loop();
}

void MainLoop::quit() {
  std::lock_guard lock(mu_);
  quitRequested_ = true;
  // An idle loop stays idle, so a later start or run still works through the queue and then ends.
  if (phase_ == Phase::kRunning) phase_ = Phase::kQuitting;
  wake_.notify_all();
}

void MainLoop::loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [&] { return !tasks_.empty() || quitRequested_; });
    if (tasks_.empty()) break;  // quit, and everything queued before it has run
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    // Released while the task runs, so the task itself may call post, quit or isMainThread.
    lock.unlock();
    runGuarded("main thread task", task);
    // Destroys the captures before relocking, as their destructors may call back into the loop.
    task = nullptr;
    lock.lock();
  }
  phase_ = Phase::kEnded;
}

}  // namespace kestrava
