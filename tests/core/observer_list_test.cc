// ObserverList: observers hear notifications in the order added, removal by token, failures
// contained, and changes to the list from inside an observer.
#include "core/observer_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"

namespace kestrava {
namespace {

TEST(ObserverList, NotifiesInOrderAndForgetsRemovedObservers) {
  ObserverList<int> list;
  std::vector<std::string> heard;
  const auto first = list.add([&](int n) { heard.push_back("first " + std::to_string(n)); });
  list.add([&](int n) { heard.push_back("second " + std::to_string(n)); });
  list.notify("test observer", 1);
  list.remove(first);
  list.remove(first);  // twice, and unknown tokens, are harmless
  list.remove(0);
  list.notify("test observer", 2);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 1", "second 1", "second 2"}));
  EXPECT_EQ(list.size(), 1u);
}

TEST(ObserverList, AFailingObserverIsLoggedAndTheOthersStillHear) {
  ScopedLogCapture capture;
  ObserverList<const std::string&> list;
  int heard = 0;
  list.add([](const std::string&) { throw std::runtime_error("boom"); });
  list.add([&](const std::string&) { ++heard; });
  list.notify("snapshot observer", std::string("s"));
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(capture.sink().lines(), std::vector<std::string>{"snapshot observer failed: boom"});
}

// The lock is not held while observers run: one may remove itself or add another without
// deadlock; one added during a notify hears the next one.
TEST(ObserverList, ObserversMayChangeTheListWhileNotified) {
  ObserverList<> list;
  int once = 0, later = 0;
  ObserverList<>::Token self = 0;
  self = list.add([&] {
    ++once;
    list.remove(self);
    list.add([&] { ++later; });
  });
  list.notify("test observer");
  list.notify("test observer");
  EXPECT_EQ(once, 1);
  EXPECT_EQ(later, 1);
}

}  // namespace
}  // namespace kestrava
