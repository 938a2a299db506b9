// The main loop: order, the main-thread test, tasks from other threads, and a clean end.
#include "platform/main_loop/main_loop.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/main_queue.h"
#include "core/testing/capturing_log_sink.h"
#include "core/watch_environment.h"
#include "tests/support/thread_count.h"
#include "tests/support/trace.h"

namespace kestrava {
namespace {

using test_support::eventually;
using test_support::hasAll;
using test_support::releaseMark;
using test_support::threadCount;
using test_support::Trace;

// waitForLoop returns once every task posted before it has run.
void waitForLoop(MainLoop& loop) {
  std::promise<void> reached;
  auto done = reached.get_future();
  loop.post([&] { reached.set_value(); });
  done.wait();
}

TEST(MainLoop, RunsTasksInOrderOnItsOwnThreadWhichIsTheMainThread) {
  MainLoop loop;
  Trace trace;
  bool onMain = false;
  std::thread::id ranOn;
  // Queued before the loop runs, so that the order below is fixed.
  for (int i = 0; i <= 50; ++i) loop.post([&, i] { trace.add(i); });
  loop.post([&] {
    onMain = loop.runsTasksOnCurrentThread();
    ranOn = std::this_thread::get_id();
    loop.post([&] { trace.add(100); });  // queued behind everything posted so far
  });
  loop.post([&] { trace.add(51); });
  loop.start();
  waitForLoop(loop);
  waitForLoop(loop);  // certainly behind the task queued from inside the loop

  std::vector<int> expected;
  for (int i = 0; i <= 51; ++i) expected.push_back(i);
  expected.push_back(100);
  EXPECT_EQ(trace.items(), expected);
  EXPECT_TRUE(onMain);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(loop.runsTasksOnCurrentThread());
}

TEST(MainLoop, KeepsEachPostersOrderAcrossThreads) {
  auto loop = std::make_unique<MainLoop>();
  loop->start();
  std::vector<std::vector<int>> seen(4);  // touched only on the loop's thread
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        loop->post([&, t, i] { seen[static_cast<std::size_t>(t)].push_back(i); });
      }
    });
  }
  for (auto& p : posters) p.join();
  loop->quit();
  loop.reset();  // joins: everything queued before quit has run
  for (const auto& s : seen) {
    ASSERT_EQ(s.size(), 500u);
    for (std::size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], static_cast<int>(i));
  }
}

TEST(MainLoop, QuitLetsQueuedTasksRunAndDropsLaterOnes) {
  ScopedLogCapture log;
  Trace trace;
  {
    MainLoop loop;
    loop.post([&] { trace.add(1); });
    loop.post([&] {
      loop.quit();
      trace.add(2);
    });
    loop.post([&] { trace.add(3); });
    loop.start();
  }  // the destructor waits for the loop to end
  EXPECT_EQ(trace.items(), (std::vector<int>{1, 2, 3}));

  MainLoop ended;
  ended.quit();
  ended.post([&] { trace.add(4); });
  ended.post([&] { trace.add(5); });
  ended.run();
  EXPECT_EQ(trace.items(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(log.sink().lines().size(), 1u) << "the first drop is logged, once";
}

TEST(MainLoop, RunsOnTheCallingThreadUntilQuit) {
  auto loop = std::make_shared<MainLoop>();
  Trace trace;
  {
    WatchEnvironment environment({.mainQueue = loop});
    std::thread other([&] {
      postToMain([&] { trace.add(loop->runsTasksOnCurrentThread() ? 1 : -1); });
      postToMain([&] { loop->quit(); });
    });
    loop->run();
    other.join();
  }
  EXPECT_EQ(trace.items(), (std::vector<int>{1}));
  EXPECT_FALSE(loop->runsTasksOnCurrentThread()) << "the loop has ended";
}

TEST(MainLoop, ThrowingTaskIsLoggedAndTheLoopGoesOn) {
  ScopedLogCapture log;
  MainLoop loop;
  loop.start();
  Trace trace;
  loop.post([] { throw std::runtime_error("interface gone"); });
  loop.post([&] { trace.add(1); });
  waitForLoop(loop);
  EXPECT_EQ(trace.items(), (std::vector<int>{1}));
  EXPECT_TRUE(log.sink().contains("interface gone"));
}

// The loop's thread goes on after the task that destroyed the loop: it must touch nothing of it.
TEST(MainLoop, CanBeDestroyedByOneOfItsOwnTasks) {
  auto loop = std::make_shared<MainLoop>();
  Trace trace;
  std::promise<void> handedOver;
  auto lastReference = handedOver.get_future();
  loop->start();
  const std::size_t withTheLoop = threadCount();
  loop->post([&, owner = loop]() mutable {
    lastReference.wait();  // until the test has let go, so owner is the last reference
    owner->post([&, mark = releaseMark(trace, 3)] { trace.add(2); });  // dropped: owner is gone
    owner.reset();
    trace.add(1);
  });
  loop.reset();
  handedOver.set_value();
  // The dropped task's release is the sentinel: had it run, 2 would come before its 3.
  ASSERT_TRUE(trace.eventually([](const std::vector<int>& all) { return hasAll(all, {1, 3}); }));
  EXPECT_FALSE(hasAll(trace.items(), {2})) << "a dropped task ran";
  // The test lasts until the loop's thread has ended, so that a sanitizer sees all it touched.
  EXPECT_TRUE(eventually([&] { return threadCount() < withTheLoop; }));
}

}  // namespace
}  // namespace kestrava
