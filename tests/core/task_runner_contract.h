// The task runner's promises, held by every implementation, as a value-parameterised suite: a
// test binary (one source file of it) defines its harnesses and instantiates TaskRunnerContract
// with them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/task_runner.h"
#include "core/testing/capturing_log_sink.h"
#include "tests/support/trace.h"

namespace kestrava::test_support {

// A runner under test and the way the test gets its tasks run.
class Harness {
 public:
  virtual ~Harness() = default;
  virtual TaskRunner& runner() = 0;
  // runUntil lets the runner work until done() holds (false if that took too long).
  virtual bool runUntil(const std::function<bool()>& done) = 0;
  // elsewhere runs each job where the runner's tasks do not run and returns once all have: on
  // threads of their own, at once. A harness on a platform without threads runs them one after
  // the other in code of the runner's thread that is none of its tasks.
  virtual void elsewhere(std::vector<std::function<void()>> jobs) {
    std::vector<std::thread> threads;
    for (auto& job : jobs) threads.emplace_back(std::move(job));
    for (auto& thread : threads) thread.join();
  }
};

struct Kind {
  std::string name;
  std::function<std::unique_ptr<Harness>()> make;
};
inline void PrintTo(const Kind& kind, std::ostream* out) {
  *out << kind.name;
}

class TaskRunnerContract : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override { harness_ = GetParam().make(); }
  TaskRunner& runner() { return harness_->runner(); }

  std::unique_ptr<Harness> harness_;
};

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
  // Two other posters (threads, where there are threads) post 200 tasks each; each poster's
  // order holds.
  std::vector<std::function<void()>> posters;
  for (int p = 0; p < 2; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < 200; ++i) runner().post([&seen, p, i] { seen.add(p * 1000 + i); });
    });
  }
  harness_->elsewhere(std::move(posters));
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
  harness_->elsewhere({[&] { elsewhere = runner().runsTasksOnCurrentThread(); }});
  EXPECT_FALSE(elsewhere);
}

TEST_P(TaskRunnerContract, RunsDelayedTasksByDueTimeAfterTheQueuedOnes) {
  Trace seen;
  runner().postAfter(std::chrono::milliseconds(40), [&] { seen.add(3); });
  runner().postAfter(std::chrono::milliseconds(20), [&] { seen.add(2); });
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
  runner().postAfter(std::chrono::milliseconds(5),
                     [&seen, owned = std::make_unique<Counted>(gone)] { seen.add(2); });
  ASSERT_TRUE(harness_->runUntil([&] { return seen.size() == 2 && gone == 2; }));
  EXPECT_EQ(seen.items(), (std::vector<int>{1, 2}));
  EXPECT_EQ(gone, 2);
}

}  // namespace kestrava::test_support
