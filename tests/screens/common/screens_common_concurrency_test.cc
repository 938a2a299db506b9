// The screen base under threads: a reset the phone orders arrives on the session's delivery
// thread, and alerts are asked for from there, while the main thread runs the screens.
#include <gtest/gtest.h>

#include <thread>

#include "core/phone_session/in_process_session.h"
#include "core/watch_environment.h"
#include "screens/common/watchkit_common.h"
#include "tests/support/screen_world.h"

namespace kestrava {
namespace {

using test_support::EventRecorder;
using test_support::ScreenWorld;

constexpr const char* kLayout = R"({
  "initialScreen": "Home",
  "screens": [
    {"identifier": "Home", "class": "Common", "objects": []},
    {"identifier": "Kestrava", "class": "Common", "objects": []},
    {"identifier": "AssignedOrders", "class": "Common", "objects": []}
  ]
})";

TEST(ScreensCommonConcurrency, APhoneOrderedResetOnTheDeliveryThreadTakesEveryScreenHome) {
  auto session = std::make_shared<InProcessSession>();
  WatchEnvironment environment({.session = session});
  {
    ScreenWorld world;
    world.delegate->applicationDidFinishLaunching();
    session->flush();
    auto registry = std::make_shared<ScreenClassRegistry>();
    registry->registerClass<WatchKit_common>("Common", {});
    std::string error;
    ASSERT_TRUE(world.show(kLayout, registry, &error)) << error;
    auto home = world.host->screenAs<WatchKit_common>(0);
    home->pushControllerWithName("Kestrava");
    world.host->screenAs<WatchKit_common>(1)->pushControllerWithName("AssignedOrders");
    ASSERT_EQ(world.host->stackSize(), 3u);

    EventRecorder messages({"DisplayMessage"});
    session->phone()->sendMessageToWatch(
        PlistDictionary::make({{"Method", "resetwatch"}, {"Msg", "Signed out"}}));
    // Meanwhile another thread asks for an alert, and the main thread works between deliveries.
    // (Each screen hears the reset on the delivery thread; were the main thread to pop to the
    // root in the middle of that, the screens above would close unheard, which only spares the
    // home screen a repeated message; here every screen hears it before any closes.)
    std::thread other([home] {
      home->showAlertwithDict(PlistDictionary::make({{"Title", "Hello"}, {"Buttons", "1"}}));
    });
    for (int i = 0; i < 50 && messages.events().size() < 3; ++i) {
      session->flush();
      world.queue->runUntilIdle();
    }
    other.join();
    session->flush();
    world.queue->runUntilIdle();

    EXPECT_EQ(messages.events().size(), 3u);
    EXPECT_EQ(world.host->snapshot().identifiers(), std::vector<std::string>{"Home"});
    ASSERT_TRUE(world.host->snapshot().alert.has_value());
    EXPECT_EQ(world.host->snapshot().alert->title, "Hello");
    EXPECT_EQ(world.delegate->empdict(), nullptr);
  }
  session->flush();
}

}  // namespace
}  // namespace kestrava
