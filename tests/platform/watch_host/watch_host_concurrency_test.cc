// The watch host under threads: a screen's busy state, asked for from the phone session's thread
// and set on the main thread, while another thread reads the published snapshots.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/testing/manual_main_queue.h"
#include "core/watch_environment.h"
#include "platform/watch_host/watch_host.h"

namespace kestrava {
namespace {

constexpr const char* kLayout = R"({
  "initialScreen": "A",
  "screens": [{"identifier": "A", "class": "Plain", "objects": [{"name": "text", "kind": "label"}]}]
})";

TEST(WatchHostConcurrency, BusyStateAskedForOnAnotherThreadReachesThePublishedSnapshot) {
  auto queue = std::make_shared<ManualMainQueue>();
  WatchEnvironment environment({.mainQueue = queue});
  auto registry = std::make_shared<ScreenClassRegistry>();
  registry->registerClass<WKInterfaceController>("Plain", {});
  auto loaded = parseInterfaceLayout(kLayout, *registry);
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  auto host = WatchHost::create(loaded.value(), registry);
  ASSERT_TRUE(host->start().ok());
  auto screen = host->screenAt(0);
  std::atomic<int> seen{0};
  host->addSnapshotObserver([&](const WatchSnapshot& s) { seen += s.stack[0].busy ? 1 : 0; });

  std::atomic<bool> done{false};
  std::thread delivery([&] {
    // The busy markers reach the screen on the main thread, as a reply's handler does.
    for (int i = 0; i < 500; ++i) {
      screen->postToMain([busy = i % 2 == 0](WKInterfaceController& self) { self.setBusy(busy); });
      (void)host->latestSnapshot();
    }
    screen->postToMain([](WKInterfaceController& self) { self.setBusy(true); });
    done = true;
  });
  while (!done) {
    queue->runUntilIdle();
    screen->outlet<WKInterfaceLabel>("text").setText("tick");
  }
  delivery.join();
  queue->runUntilIdle();

  EXPECT_TRUE(host->snapshot().stack[0].busy);
  EXPECT_TRUE(host->latestSnapshot()->stack[0].busy);
  EXPECT_GT(seen.load(), 0);
  host.reset();
}

}  // namespace
}  // namespace kestrava
