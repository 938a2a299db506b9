// The serial task runner: delays, idleness and stopping, also from one of its own tasks.
#include "core/serial_task_runner.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "tests/support/trace.h"

namespace kestrava {
namespace {

using namespace std::chrono_literals;

using test_support::hasAll;
using test_support::releaseMark;
using test_support::Trace;

TEST(SerialTaskRunner, RunsTasksInOrderOnItsOwnThread) {
  SerialTaskRunner thread("test");
  Trace trace;
  std::thread::id ranOn;
  // The index is captured by value because the loop moves on before the task runs; the trace is
  // shared by reference.
  for (int i = 0; i < 100; ++i) thread.post([&, i] { trace.add(i); });
  thread.post([&] { ranOn = std::this_thread::get_id(); });
  // After this wait the tasks have finished, so the trace and ranOn can be read on the test's
  // thread.
  thread.waitUntilIdle();

  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(trace.items(), expected);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(thread.runsTasksOnCurrentThread());
}

// The tasks are posted as 3, 2, 1 and must run as 1, 2, 3: the undelayed one first, then the
// timers by due time and not by posting order.
TEST(SerialTaskRunner, DelayedTasksRunByDueTimeAfterTheQueuedOnes) {
  SerialTaskRunner thread("test");
  Trace trace;
  thread.postAfter(40ms, [&] { trace.add(3); });
  thread.postAfter(20ms, [&] { trace.add(2); });
  thread.post([&] { trace.add(1); });
  // A task that sleeps makes both timers due; they still run in due order.
  thread.post([] { std::this_thread::sleep_for(60ms); });
  thread.waitUntilIdle();
  EXPECT_EQ(trace.items(), (std::vector<int>{1, 2, 3}));
}

TEST(SerialTaskRunner, StopRunsQueuedTasksAndDropsDelayedAndLaterOnes) {
  Trace trace;
  {
    SerialTaskRunner thread("test");
    // Keeps the runner busy for 20 ms, so the task that adds 1 is still queued when stop is
    // called.
    thread.post([] { std::this_thread::sleep_for(20ms); });
    thread.post([&] { trace.add(1); });
    // An hour away, so it cannot fall due during the test; if 2 appeared, stop would have run a
    // delayed task early.
    thread.postAfter(1h, [&] { trace.add(2); });
    thread.stop();
    // Posting to a stopped runner is allowed: the task is dropped and the runner stays idle.
    thread.post([&] { trace.add(3); });
    EXPECT_TRUE(thread.idle());
  }
  EXPECT_EQ(trace.items(), (std::vector<int>{1}));
}

TEST(SerialTaskRunner, CanBeDestroyedByOneOfItsOwnTasks) {
  auto thread = std::make_shared<SerialTaskRunner>("test");
  Trace trace;
  std::promise<void> release;
  thread->post([gate = release.get_future().share()] { gate.wait(); });
  thread->post([&, owner = thread]() mutable {
    owner->post([&, mark = releaseMark(trace, 3)] { trace.add(2); });  // dropped: owner is gone
    owner.reset();
    trace.add(1);
  });
  thread.reset();  // the task now holds the last reference
  release.set_value();
  // The dropped task's release is the sentinel: had it run, 2 would come before its 3.
  ASSERT_TRUE(trace.eventually([](const std::vector<int>& all) { return hasAll(all, {1, 3}); }));
  EXPECT_FALSE(hasAll(trace.items(), {2})) << "a dropped task ran";
}

TEST(SerialTaskRunner, ThrowingTaskIsLoggedAndTheNextOneRuns) {
  ScopedLogCapture log;
  SerialTaskRunner thread("delivery");
  Trace trace;
  thread.post([] { throw std::runtime_error("boom"); });
  thread.post([&] { trace.add(1); });
  const auto completed = thread.waitUntilIdle();
  // The throwing task counts as completed, which makes two. The runner's name, "delivery", leads
  // the log line.
  EXPECT_EQ(completed, 2u);
  EXPECT_EQ(trace.items(), (std::vector<int>{1}));
  EXPECT_TRUE(log.sink().contains("delivery: a task failed: boom"));
}

}  // namespace
}  // namespace kestrava
