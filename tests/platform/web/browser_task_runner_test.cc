// The page's task runner on the page's real timers (node's setTimeout), under the task-runner
// contract, the test's code yielding to the loop between checks.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/web/browser_event_loop.h"
#include "platform/web/page_task_runner.h"
#include "tests/core/task_runner_contract.h"
#include "tests/platform/web/page_turns.h"

namespace kestrava::test_support {
namespace {

// The test's own code is the page's code outside every task: the place where a runner that does
// not answer for the page's code runs none of its tasks.
class BrowserHarness : public Harness {
 public:
  TaskRunner& runner() override { return runner_; }
  bool runUntil(const std::function<bool()>& done) override { return turnThePageUntil(done); }
  void elsewhere(std::vector<std::function<void()>> jobs) override {
    for (auto& job : jobs) job();
  }

 private:
  PageTaskRunner runner_{"page runner", browserEventLoop()};
};

INSTANTIATE_TEST_SUITE_P(
    BrowserRunners, TaskRunnerContract,
    testing::Values(Kind{"OnThePagesTimers", [] { return std::make_unique<BrowserHarness>(); }}),
    [](const testing::TestParamInfo<Kind>& param) { return param.param.name; });

TEST(BrowserEventLoop, ADelayedTaskWaitsForItsDelayAndTheMainQueueAnswersForThePage) {
  PageTaskRunner main("main thread", browserEventLoop(), PageTaskRunner::kAnswersForPageCode);
  PageTaskRunner delivery("delivery", browserEventLoop());
  EXPECT_TRUE(main.runsTasksOnCurrentThread()) << "the page's own code is the main thread";
  const auto posted = TaskRunner::Clock::now();
  TaskRunner::Clock::time_point ran{};
  bool mainInDelivery = true;
  delivery.postAfter(std::chrono::milliseconds(30), [&] {
    ran = TaskRunner::Clock::now();
    mainInDelivery = main.runsTasksOnCurrentThread();
  });
  ASSERT_TRUE(turnThePageUntil([&] { return ran != TaskRunner::Clock::time_point{}; }));
  EXPECT_GE(ran - posted, std::chrono::milliseconds(30));
  EXPECT_FALSE(mainInDelivery) << "a delivery task counted as the main thread";
}

}  // namespace
}  // namespace kestrava::test_support
