// The main-thread rules of a screen are asserted in debug builds: its weak reference locked, its
// busy state set, or its last reference dropped, off the main thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/testing/manual_main_queue.h"
#include "core/watch_environment.h"
#include "screens/common/interface/interface_controller.h"

namespace kestrava {
namespace {

#ifndef NDEBUG
class PlainScreen : public WKInterfaceController {};

TEST(ScreenThreadingDeathTest, LockingSettingBusyOrReleasingAScreenOffTheMainThreadAsserts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto queue = std::make_shared<ManualMainQueue>();
  WatchEnvironment environment{{.mainQueue = queue}};
  auto screen = std::make_shared<PlainScreen>();
  const auto ref = screen->weakSelf<PlainScreen>();
  EXPECT_DEATH(std::thread([&] { (void)ref.lock(); }).join(), "weak reference locked");
  EXPECT_DEATH(std::thread([&] { screen->setBusy(true); }).join(), "setBusy off the main thread");
  EXPECT_NE(ref.lock(), nullptr) << "on the main thread it locks";
  // No path of the system drops a screen's last reference elsewhere, so doing it is a fault.
  EXPECT_DEATH(std::thread([held = std::move(screen)]() mutable { held.reset(); }).join(),
               "destroyed off the main thread");
}
#endif

}  // namespace
}  // namespace kestrava
