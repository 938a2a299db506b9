// The launch order and lifecycle calls: the session gets the delegate and is activated, and
// phone messages then reach the dispatch on the delivery thread.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/event_center.h"
#include "core/log.h"
#include "core/readings.h"
#include "core/testing/capturing_log_sink.h"
#include "tests/support/event_recorder.h"
#include "tests/support/launched_extension.h"

namespace kestrava {
namespace {

using test_support::EventRecorder;
using test_support::LaunchedExtension;

// Adds nothing to the base fixture but a suite name of its own; launch() and the phone, session
// and delegate come from there.
class ExtensionLifecycle : public LaunchedExtension {};

TEST_F(ExtensionLifecycle, LaunchInstallsTheDelegateAndActivatesTheSession) {
  // The capture must start before launch(), or the line logged by the activation would be missed.
  ScopedLogCapture log;
  launch();
  EXPECT_EQ(WKExtension::sharedExtension().delegate(), delegate_);
  EXPECT_TRUE(session_->isReachable());
  EXPECT_EQ(log.sink().lines(), std::vector<std::string>{session_->describe()})
      << "the activation logs the session";
  EXPECT_EQ(delegate_->empdict(), nullptr);
  EXPECT_FALSE(delegate_->isLogin());
  EXPECT_EQ(delegate_->soarray(), nullptr);
}

TEST_F(ExtensionLifecycle, ReturningToTheForegroundTwiceActivatesTwiceWithoutHarm) {
  launch();
  // Started after launch(), so the first activation is not among the two lines expected below: one
  // for each return to the foreground, and none for the other lifecycle calls.
  ScopedLogCapture log;
  delegate_->applicationWillEnterForeground();
  delegate_->applicationWillEnterForeground();
  delegate_->applicationDidBecomeActive();
  delegate_->applicationWillResignActive();
  delegate_->applicationDidEnterBackground();
  session_->flush();
  EXPECT_EQ(log.sink().lines().size(), 2u);
  EXPECT_TRUE(session_->isReachable());

  // An empty employee record still counts as a login, and the meal flag travels in the same
  // message.
  phone_->sendMessageToWatch(
      PlistDictionary::make({{"EmployeeObj", PlistDictionary::make()}, {"isMealStarted", "1"}}));
  session_->flush();
  EXPECT_TRUE(delegate_->isLogin()) << "messages are still dispatched, once";
  EXPECT_TRUE(delegate_->isMealStarted());
}

TEST_F(ExtensionLifecycle, PhoneMessagesAndContextsAreDispatchedAndNeverAnswered) {
  launch();
  EventRecorder recorder({"RestartWatch", "DisplayStartedTask"});
  const auto restart = PlistDictionary::make({{"Method", "RestartWatch"}});
  const auto started = PlistDictionary::make({{"GetStartedTask", PlistArray::make()}});
  phone_->sendMessageToWatch(restart);
  // The context takes a different sending call from the message before it, yet must reach the same
  // dispatch, in the order sent.
  phone_->sendApplicationContext(started);
  session_->flush();

  ASSERT_EQ(recorder.names(), (std::vector<std::string>{"RestartWatch", "DisplayStartedTask"}));
  EXPECT_EQ(recorder.events()[0].object.dictionary(), restart);
  EXPECT_EQ(phone_->watchReplyCount(), 0u);
}

TEST_F(ExtensionLifecycle, ThrowingEventHandlerDoesNotStopTheDispatch) {
  launch();
  ScopedLogCapture log;
  // An observer can be anything a shared_ptr owns. The default center outlives the test, so this
  // local also bounds the registration: it ends when the test does.
  auto observer = std::make_shared<int>(0);
  EventCenter::defaultCenter().addObserver(observer, "RestartWatch", [](const Notification&) {
    throw std::runtime_error("screen failed");
  });
  phone_->sendMessageToWatch(PlistDictionary::make({{"Method", "RestartWatch"}}));
  // Sent behind the message whose handler throws, so the meal flag can only be set if the dispatch
  // survived the exception.
  phone_->sendMessageToWatch(PlistDictionary::make({{"isMealStarted", "1"}}));
  session_->flush();
  EXPECT_TRUE(delegate_->isMealStarted());
  EXPECT_TRUE(log.sink().contains("screen failed"));
}

}  // namespace
}  // namespace kestrava
