// ObserverList under threads: observers added and removed while others notify.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/observer_list.h"

namespace kestrava {
namespace {

// Each observer holds what it touches by shared pointer, as the list asks, since a notify under
// way may still call an observer just removed.
TEST(ObserverListConcurrency, AddRemoveAndNotifyFromManyThreads) {
  ObserverList<int> list;
  auto total = std::make_shared<std::atomic<long>>(0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> notifiers;
  for (int t = 0; t < 2; ++t) {
    notifiers.emplace_back([&] {
      while (!stop) list.notify("test observer", 1);
    });
  }
  std::vector<std::thread> changers;
  for (int t = 0; t < 2; ++t) {
    changers.emplace_back([&list, total] {
      for (int i = 0; i < 500; ++i) {
        const auto token = list.add([total](int n) { *total += n; });
        list.remove(token);
      }
    });
  }
  for (auto& c : changers) c.join();
  const auto kept = list.add([total](int n) { *total += n; });
  const long before = *total;
  while (*total == before) std::this_thread::yield();  // the kept observer is heard
  stop = true;
  for (auto& n : notifiers) n.join();
  list.remove(kept);
  EXPECT_EQ(list.size(), 0u);
}

}  // namespace
}  // namespace kestrava
