// The task runner's promises, held by every implementation: the serial runner on a thread of its
// own and on a caller's thread (the main loop's form), and the manual runner of the tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/serial_task_runner.h"
#include "core/testing/capturing_log_sink.h"
#include "core/testing/manual_main_queue.h"
#include "tests/support/trace.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

// A runner under test and the way the test gets its tasks run.
class Harness {
 public:
  virtual ~Harness() = default;
  virtual TaskRunner& runner() = 0;
  // runUntil lets the runner work until done() holds (false if that took too long).
  virtual bool runUntil(const std::function<bool()>& done) = 0;
};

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

struct Kind {
  std::string name;
  std::function<std::unique_ptr<Harness>()> make;
};

class TaskRunnerContract : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { harness_ = GetParam().make(); }
  TaskRunner& runner() { return harness_->runner(); }

  std::unique_ptr<Harness> harness_;
};

using test_support::Trace;

TEST_P(TaskRunnerContract, RunsEachPostersTasksInOrderAndNeverInsidePost) {
  Trace seen;
  std::atomic<bool> ranInline{false};
  runner().post([&] {
    auto returned = std::make_shared<std::atomic<bool>>(false);
    runner().post([&, returned] {
      if (!*returned) ranInline = true;
      seen.add(-1);
    });
    *returned = true;
  });
  // Two other threads post 200 tasks each; each poster's order holds.
  std::vector<std::thread> posters;
  for (int p = 0; p < 2; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < 200; ++i) runner().post([&seen, p, i] { seen.add(p * 1000 + i); });
    });
  }
  for (auto& t : posters) t.join();
  ASSERT_TRUE(harness_->runUntil([&] { return seen.size() == 401; }));
  EXPECT_FALSE(ranInline);
  int last[2] = {-1, -1};
  for (int n : seen.items()) {
    if (n < 0) continue;
    const int p = n / 1000;
    EXPECT_LT(last[p], n % 1000) << "poster " << p << " out of order";
    last[p] = n % 1000;
  }
}

TEST_P(TaskRunnerContract, TellsWhetherTheCallerRunsItsTasks) {
  std::atomic<int> inTask{-1};
  runner().post([&] { inTask = runner().runsTasksOnCurrentThread() ? 1 : 0; });
  ASSERT_TRUE(harness_->runUntil([&] { return inTask != -1; }));
  EXPECT_EQ(inTask, 1);
  bool elsewhere = true;
  std::thread([&] { elsewhere = runner().runsTasksOnCurrentThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST_P(TaskRunnerContract, RunsDelayedTasksByDueTimeAfterTheQueuedOnes) {
  Trace seen;
  runner().postAfter(40ms, [&] { seen.add(3); });
  runner().postAfter(20ms, [&] { seen.add(2); });
  runner().post([&] { seen.add(1); });
  ASSERT_TRUE(harness_->runUntil([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen.items(), (std::vector<int>{1, 2, 3}));
}

TEST_P(TaskRunnerContract, LogsAThrowingTaskAndRunsTheNext) {
  ScopedLogCapture log;
  Trace seen;
  runner().post([] { throw std::runtime_error("boom"); });
  runner().post([&] { seen.add(1); });
  ASSERT_TRUE(harness_->runUntil([&] { return seen.size() == 1; }));
  EXPECT_TRUE(log.sink().contains("a task failed: boom"));
}

// A task owns what it carries: a move-only capture runs, and is destroyed once, whether the task
// ran at once or after a delay.
TEST_P(TaskRunnerContract, OwnsAMoveOnlyTaskAndReleasesWhatItCarriesOnce) {
  struct Counted {
    explicit Counted(std::atomic<int>& counter) : gone(counter) {}
    ~Counted() { ++gone; }
    std::atomic<int>& gone;
  };
  std::atomic<int> gone{0};
  Trace seen;
  runner().post([&seen, owned = std::make_unique<Counted>(gone)] { seen.add(1); });
  runner().postAfter(5ms, [&seen, owned = std::make_unique<Counted>(gone)] { seen.add(2); });
  ASSERT_TRUE(harness_->runUntil([&] { return seen.size() == 2 && gone == 2; }));
  EXPECT_EQ(seen.items(), (std::vector<int>{1, 2}));
  EXPECT_EQ(gone, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Runners, TaskRunnerContract,
    testing::Values(
        Kind{"SerialOnItsOwnThread", [] { return std::make_unique<ThreadHarness>(false); }},
        Kind{"SerialOnACallersThread", [] { return std::make_unique<ThreadHarness>(true); }},
        Kind{"Manual", [] { return std::make_unique<ManualHarness>(); }}),
    [](const testing::TestParamInfo<Kind>& param) { return param.param.name; });

}  // namespace
}  // namespace kestrava
