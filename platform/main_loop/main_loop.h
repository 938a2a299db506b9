// MainLoop: the Linux main thread's run loop, the production main queue: the serial task runner,
// run on a thread of its own (start) or on the thread that calls run.
#pragma once

#include "core/serial_task_runner.h"

namespace kestrava {

// Tasks posted before the loop runs wait for it; quit lets the queued tasks run, then ends it.
//
//   auto loop = std::make_shared<MainLoop>();
//   setMainQueue(loop);
//   loop->start();
//   postToMain([] { ... });
//   loop->quit();
class MainLoop final : public SerialTaskRunner {
 public:
  MainLoop() : SerialTaskRunner("main loop", kLater) {}
};

}  // namespace kestrava
