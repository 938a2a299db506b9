// The event center across threads: handlers run on the poster's thread, and a screen destroyed on
// the main thread while the delivery thread posts is never called afterwards.
#include "core/event_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrava {
namespace {

struct Observer {
  ~Observer() { alive = false; }
  bool alive = true;
  int calls = 0;  // only the posting thread counts
};

TEST(EventCenterConcurrency, RunsHandlersOnThePostersThreadBeforeReturning) {
  EventCenter center;
  auto observer = std::make_shared<Observer>();
  std::thread::id handlerThread;
  center.addObserver(observer, "reloadmenu",
                     [&](const Notification&) { handlerThread = std::this_thread::get_id(); });
  std::thread poster([&] { center.postNotificationName("reloadmenu"); });
  const auto posterThread = poster.get_id();
  poster.join();
  EXPECT_EQ(handlerThread, posterThread);
}

TEST(EventCenterConcurrency, ObserverDestroyedWhileAnotherThreadPostsIsNeverCalled) {
  EventCenter center;
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::thread poster([&] {
    while (!stop) center.postNotificationName("ResetWatch");
  });

  for (int i = 0; i < 1000; ++i) {
    auto observer = std::make_shared<Observer>();
    auto entered = std::make_shared<std::atomic<bool>>(false);
    center.addObserver(observer, "ResetWatch",
                       [o = observer.get(), entered, &delivered](const Notification&) {
                         entered->store(true);
                         for (int k = 0; k < 20; ++k) std::this_thread::yield();
                         EXPECT_TRUE(o->alive) << "destroyed while its handler ran";
                         ++o->calls;
                         ++delivered;
                       });
    // Every other screen is destroyed while the poster is inside its handler.
    if (i % 2 == 1) {
      while (!entered->load()) std::this_thread::yield();
    }
    observer.reset();
  }
  stop = true;
  poster.join();
  EXPECT_GT(delivered.load(), 0);
}

}  // namespace
}  // namespace kestrava
