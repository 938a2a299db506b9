// MainLoop: the Linux main thread's run loop, the production MainQueue: posted tasks run one at
// a time, in order, on the thread that runs the loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/main_queue.h"

namespace kestrava {

// The loop runs either on a thread of its own (start) or on the thread that calls run, e.g. the
// process's main thread. Tasks posted before the loop runs wait for it.
//
//   auto loop = std::make_shared<MainLoop>();
//   setMainQueue(loop);
//   loop->start();
//   postToMain([] { ... });
//   loop->quit();
class MainLoop final : public MainQueue {
 public:
  MainLoop() = default;
  // Quits and, for a loop started on its own thread, waits for it to end.
  // REQUIRES: run() has returned, if it was used.
  ~MainLoop() override;

  // post queues task after those queued before it. Tasks posted once the loop has quit are
  // dropped (the first such drop is logged). Safe from any thread.
  void post(Task task) override;
  // isMainThread is true on the loop's thread while the loop runs.
  bool isMainThread() const override;

  // start runs the loop on a new thread and returns at once. Does nothing if the loop already
  // runs or has ended.
  void start();
  // run runs the loop on the calling thread until quit. Returns at once if the loop already runs
  // or has ended.
  void run();
  // quit lets the tasks already queued run, then ends the loop. Safe from any thread, also from a
  // task of the loop.
  void quit();

 private:
  enum class Phase { kIdle, kRunning, kQuitting, kEnded };

  void loop();

  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Task> tasks_;
  Phase phase_ = Phase::kIdle;
  bool quitRequested_ = false;
  bool droppedLogged_ = false;
  std::thread::id loopThread_;
  std::thread ownThread_;
};

}  // namespace kestrava
