// The task runner's contract run against the serial runner on a thread of its own and on a
// caller's thread (the main loop's form), and the manual runner of the tests.
#include <chrono>
#include <memory>
#include <thread>

#include "core/serial_task_runner.h"
#include "core/testing/capturing_log_sink.h"
#include "core/testing/manual_main_queue.h"
#include "tests/core/task_runner_contract.h"

namespace kestrava::test_support {
namespace {

using namespace std::chrono_literals;

// Runners that run on a thread: the test only waits.
class ThreadHarness : public Harness {
 public:
  explicit ThreadHarness(bool onCallerThread)
      : runner_(onCallerThread
                    ? std::make_unique<SerialTaskRunner>("caller", SerialTaskRunner::kLater)
                    : std::make_unique<SerialTaskRunner>("own thread")) {
    if (onCallerThread) caller_ = std::thread([this] { runner_->run(); });
  }
  ~ThreadHarness() override {
    runner_->quit();
    if (caller_.joinable()) caller_.join();
  }
  TaskRunner& runner() override { return *runner_; }
  bool runUntil(const std::function<bool()>& done) override {
    return test_support::eventually(done);
  }

 private:
  std::unique_ptr<SerialTaskRunner> runner_;
  std::thread caller_;
};

// The manual runner: the test drains it and moves its clock.
class ManualHarness : public Harness {
 public:
  TaskRunner& runner() override { return queue_; }
  bool runUntil(const std::function<bool()>& done) override {
    for (int step = 0; step < 100'000 && !done(); ++step) {
      if (queue_.runUntilIdle() == 0) queue_.advanceBy(1ms);
    }
    return done();
  }

 private:
  ManualMainQueue queue_;
};

INSTANTIATE_TEST_SUITE_P(
    Runners, TaskRunnerContract,
    testing::Values(
        Kind{"SerialOnItsOwnThread", [] { return std::make_unique<ThreadHarness>(false); }},
        Kind{"SerialOnACallersThread", [] { return std::make_unique<ThreadHarness>(true); }},
        Kind{"Manual", [] { return std::make_unique<ManualHarness>(); }}),
    [](const testing::TestParamInfo<Kind>& param) { return param.param.name; });

}  // namespace
}  // namespace kestrava::test_support
