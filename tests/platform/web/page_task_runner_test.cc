// The page's task runner: the task-runner contract on a page loop with a manual clock, whom it
// answers for between tasks, and how it uses the page's loop (one wake-up at a time, a turn for
// the page between its batches).
#include "platform/web/page_task_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/main_queue.h"
#include "tests/core/task_runner_contract.h"
#include "tests/platform/web/fake_page_event_loop.h"

namespace kestrava::test_support {
namespace {

using namespace std::chrono_literals;

// A page runner on a loop whose clock the test moves. Other posters are threads where the build
// has threads, else the page's own code between the runner's tasks.
class PageHarness : public Harness {
 public:
  TaskRunner& runner() override { return runner_; }
  bool runUntil(const std::function<bool()>& done) override {
    // Time moves on only after an idle turn, so tasks that are due run before later ones become
    // due. The limit turns a condition that is never met into a false result instead of an endless
    // loop.
    for (int turn = 0; turn < 100'000 && !done(); ++turn) {
      if (loop_.runDue() == 0) loop_.advanceBy(1ms);
    }
    return done();
  }
#ifdef KESTRAVA_TESTS_WITHOUT_THREADS
  // Without threads the jobs run one after another in the caller, outside the runner's tasks.
  void elsewhere(std::vector<std::function<void()>> jobs) override {
    for (auto& job : jobs) job();
  }
#endif

 private:
  // Declared before runner_, which is built on it and must be destroyed before it.
  FakePageEventLoop loop_;
  PageTaskRunner runner_{"page runner", loop_};
};

INSTANTIATE_TEST_SUITE_P(PageRunners, TaskRunnerContract,
                         testing::Values(Kind{"PageLoopWithManualClock",
                                              [] { return std::make_unique<PageHarness>(); }}),
                         [](const testing::TestParamInfo<Kind>& param) {
                           return param.param.name;
                         });

TEST(PageTaskRunner, OnlyTheMainQueueAnswersForThePagesOwnCode) {
  FakePageEventLoop loop;
  auto main =
      std::make_shared<PageTaskRunner>("main thread", loop, PageTaskRunner::kAnswersForPageCode);
  PageTaskRunner delivery("delivery", loop);
  // The main queue is shared by the whole program, so the earlier one is kept and put back before
  // the ASSERT below, which could leave the test early.
  const auto previous = setMainQueue(main);
  struct Answers {
    bool main;
    bool delivery;
    bool onMain;  // what the main-thread rules' onMainThread() says
  };
  // Asks the same three questions wherever it is called: in the page's own code and inside a task
  // of each runner.
  auto ask = [&] {
    return Answers{main->runsTasksOnCurrentThread(), delivery.runsTasksOnCurrentThread(),
                   onMainThread()};
  };
  // Empty until its task has run, so the ASSERT tells a task that never ran from one that got a
  // wrong answer.
  std::optional<Answers> inMain, inDelivery;
  main->post([&] { inMain = ask(); });
  delivery.post([&] { inDelivery = ask(); });
  // Asked between tasks, before the loop has turned: here the main queue answers yes although it
  // is running nothing.
  const Answers pageCode = ask();
  loop.runDue();
  setMainQueue(previous);
  ASSERT_TRUE(inMain && inDelivery);
  struct Case {
    const char* where;
    Answers got;
    Answers expected;
  };
  for (const Case& c : {Case{"the page's code", pageCode, {true, false, true}},
                        Case{"a main-queue task", *inMain, {true, false, true}},
                        Case{"a delivery task", *inDelivery, {false, true, false}}}) {
    EXPECT_EQ(c.got.main, c.expected.main) << "main queue asked in " << c.where;
    EXPECT_EQ(c.got.delivery, c.expected.delivery) << "delivery asked in " << c.where;
    EXPECT_EQ(c.got.onMain, c.expected.onMain) << "onMainThread() in " << c.where;
  }
}

TEST(PageTaskRunner, AsksThePageForOneWakeUpAtATimeAndTheEarliest) {
  FakePageEventLoop loop;
  PageTaskRunner runner("page runner", loop);
  int ran = 0;
  for (int i = 0; i < 100; ++i) runner.post([&] { ++ran; });
  EXPECT_EQ(loop.waiting(), 1u) << "one wake-up for the queued tasks, not one per task";
  loop.runDue();
  EXPECT_EQ(ran, 100);

  std::vector<std::string> seen;
  // The later task is posted first, so the runner already has a wake-up 10 s away and must ask for
  // a sooner one when the 20 ms task arrives.
  runner.postAfter(10s, [&] { seen.push_back("late"); });
  runner.postAfter(20ms, [&] { seen.push_back("soon"); });
  loop.advanceBy(20ms);
  loop.runDue();
  EXPECT_EQ(seen, std::vector<std::string>{"soon"}) << "the sooner timer waited for the later";
  // The clock now stands at 10.02 s after the posts, past the 10 s the late task waits for.
  loop.advanceBy(10s);
  loop.runDue();
  EXPECT_EQ(seen, (std::vector<std::string>{"soon", "late"}));
  // Long enough for a leftover wake-up to come due and be called; if that call asked for another,
  // waiting() would not be 0.
  loop.advanceBy(1h);
  loop.runDue();
  EXPECT_EQ(loop.waiting(), 0u) << "an idle runner keeps asking for wake-ups";
}

TEST(PageTaskRunner, GivesThePageATurnBetweenItsBatches) {
  FakePageEventLoop loop;
  PageTaskRunner runner("page runner", loop);
  int runs = 0;
  // Held in a std::function so that it can post itself by name; each run leaves exactly one more
  // task queued.
  std::function<void()> again = [&] {
    ++runs;
    runner.post(again);
  };
  runner.post(again);
  int pageEvents = 0;
  // Due at the same time as the runner's first wake-up. A turn calls what was scheduled before it
  // began, so the reposted task has to wait for the next turn, and runs grows by one a turn.
  loop.schedule(0ms, [&] { ++pageEvents; });
  for (int turn = 1; turn <= 3; ++turn) {
    loop.runDue();
    EXPECT_EQ(runs, turn) << "a task that posts itself held the page's thread";
  }
  EXPECT_EQ(pageEvents, 1);
}

TEST(PageTaskRunner, DestroyedByItsOwnTaskDropsTheRestAndLaterWakeUpsDoNothing) {
  FakePageEventLoop loop;
  auto runner = std::make_unique<PageTaskRunner>("page runner", loop);
  // Serves as a count of owners: 2 while the queued task holds its copy, back to 1 once that task
  // has been destroyed.
  auto dropped = std::make_shared<int>(0);
  bool laterRan = false;
  // Leaves a task that is not yet due when the runner goes, so advancing 5 ms below checks that
  // nothing of it runs afterwards.
  runner->postAfter(5ms, [&] { laterRan = true; });
  // Owned through a unique_ptr so that a task can destroy the runner in the middle of its batch,
  // with another task queued behind it.
  runner->post([&] { runner.reset(); });
  runner->post([&, dropped] { laterRan = true; });
  loop.runDue();
  EXPECT_EQ(runner, nullptr);
  EXPECT_EQ(dropped.use_count(), 1) << "a dropped task's captures were kept";
  loop.advanceBy(5ms);
  loop.runDue();
  EXPECT_FALSE(laterRan);
}

}  // namespace
}  // namespace kestrava::test_support
