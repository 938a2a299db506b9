// Tests of the screen base: the reset reaction, the standard alerts, the paired-phone check, the
// forwarders and the requests of alert buttons.
#include "screens/common/watchkit_common.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "core/log.h"
#include "core/phone_session/in_process_session.h"
#include "core/readings.h"
#include "core/testing/capturing_log_sink.h"
#include "core/testing/recording_session.h"
#include "core/watch_environment.h"
#include "tests/support/screen_world.h"
#include "text/new_common.h"

namespace kestrava {
namespace {

using test_support::EventRecorder;
using test_support::ScreenWorld;

// Replaces removeloader with a counter, so a test can tell whether the end of a request reached
// this screen. The count is atomic so that a call made off the main thread would still be counted
// without a data race.
class CommonScreen : public WatchKit_common {
 public:
  void removeloader() override { ++removeloaderCalls; }
  std::atomic<int> removeloaderCalls{0};
};

// All three identifiers map to the one class name "Common", which lets screen() cast whatever sits
// at any stack index to CommonScreen.
constexpr const char* kLayout = R"({
  "initialScreen": "Home",
  "screens": [
    {"identifier": "Home", "class": "Common", "objects": []},
    {"identifier": "Kestrava", "class": "Common", "objects": []},
    {"identifier": "AssignedOrders", "class": "Common", "objects": []}
  ]
})";

class WatchKitCommonTest : public ::testing::Test {
 protected:
  // The environment goes in before the delegate launches, so that launching already finds
  // recorder_ as the session. recorder_ wraps session_: tests read what was sent from the recorder
  // and play the phone through session_->phone().
  void SetUp() override {
    environment_.emplace(WatchEnvironment::Values{.session = recorder_});
    world_.delegate->applicationDidFinishLaunching();
    session_->flush();
    auto registry = std::make_shared<ScreenClassRegistry>();
    registry->registerClass<CommonScreen>("Common", {});
    std::string error;
    ASSERT_TRUE(world_.show(kLayout, registry, &error)) << error;
  }
  // The order matters: the host goes first so that its screens end, then the tasks and deliveries
  // still waiting are drained, and the environment they may use is removed last.
  void TearDown() override {
    world_.host.reset();
    world_.queue->runUntilIdle();
    session_->flush();
    environment_.reset();
  }

  CommonScreen& screen(std::size_t index) { return *world_.host->screenAs<CommonScreen>(index); }
  // The screen as the event centre knows an observer. It is weak, so counting registrations does
  // not keep a screen alive.
  std::weak_ptr<const void> token(std::size_t index) { return world_.host->screenAt(index); }
  void openThreeScreens() {
    screen(0).pushControllerWithName("Kestrava");
    screen(1).pushControllerWithName("AssignedOrders");
    world_.queue->runUntilIdle();
    ASSERT_EQ(world_.host->stackSize(), 3u);
  }
  // A delivery can queue a main-thread task, and that task can cause another delivery, so a single
  // flush and run could stop halfway. Three rounds cover the short chains used here.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      session_->flush();
      world_.queue->runUntilIdle();
    }
  }

  ScreenWorld world_;
  // Declared before recorder_, whose initializer uses it; members are initialized in declaration
  // order.
  std::shared_ptr<InProcessSession> session_ = std::make_shared<InProcessSession>();
  std::shared_ptr<RecordingSession> recorder_ = std::make_shared<RecordingSession>(session_);
  std::optional<WatchEnvironment> environment_;
};

TEST_F(WatchKitCommonTest, AResetWithThreeScreensOpenPostsOneMessagePerScreenAndLeavesTheHome) {
  openThreeScreens();
  EventRecorder messages({"DisplayMessage"});
  auto reset = PlistDictionary::make({{"Method", "resetwatch"}, {"Msg", "Logged out"}});

  // Posting runs the screens' handlers before it returns, so the three messages can be checked
  // although the main queue has not run yet.
  EventCenter::defaultCenter().postNotificationName("ResetWatch", reset);

  auto posted = messages.events();
  ASSERT_EQ(posted.size(), 3u);
  // This compares pointers: each message carries the very dictionary that was posted, not an equal
  // copy.
  for (const auto& event : posted) EXPECT_EQ(event.object.dictionary(), reset);
  for (std::size_t i = 0; i < 3; ++i) {
    // Hearing the reset neither uses up a screen's registration nor adds a second one.
    EXPECT_EQ(EventCenter::defaultCenter().registrationCount(token(i), "ResetWatch"), 1u) << i;
  }
  EXPECT_EQ(world_.host->stackSize(), 3u) << "the return home waits for the main thread";

  world_.queue->runUntilIdle();
  EXPECT_EQ(world_.host->snapshot().identifiers(), std::vector<std::string>{"Home"});
  // The home screen outlives the reset and must still hear the next one, exactly once.
  EXPECT_EQ(EventCenter::defaultCenter().registrationCount(token(0), "ResetWatch"), 1u);
}

TEST_F(WatchKitCommonTest, AResetWithoutObjectPostsAMessageWithoutObject) {
  EventRecorder messages({"DisplayMessage"});
  EventCenter::defaultCenter().postNotificationName("ResetWatch");
  ASSERT_EQ(messages.events().size(), 1u);
  EXPECT_TRUE(messages.events()[0].object.isAbsent());
}

// The callback writes to a vector local to the loop body, so the queue has to run before each
// round ends. Comparing whole vectors checks the value and the number of calls together: {false}
// in the first round, {true} in the second.
TEST_F(WatchKitCommonTest, IsSessionPairedAnswersOnceOnTheMainThreadAfterReturning) {
  for (bool reachable : {false, true}) {
    session_->phone()->setReachable(reachable);
    std::vector<bool> answers;
    screen(0).isSessionPaired([&](bool paired) { answers.push_back(paired); });
    EXPECT_TRUE(answers.empty()) << "never before isSessionPaired returns";
    world_.queue->runUntilIdle();
    EXPECT_EQ(answers, std::vector<bool>{reachable});
  }
}

struct StandardAlert {
  const char* name;
  // A pointer to a member of the base class, called on a CommonScreen, so one test body serves
  // every alert in the table.
  void (WatchKit_common::*show)();
  const char* title;
  const char* message;
};

class WatchKitCommonAlerts : public WatchKitCommonTest,
                             public ::testing::WithParamInterface<StandardAlert> {};

TEST_P(WatchKitCommonAlerts, ShowsTheStandardAlertWithOneButton) {
  (screen(0).*GetParam().show)();
  world_.queue->runUntilIdle();
  auto snap = world_.host->snapshot();
  ASSERT_TRUE(snap.alert.has_value());
  EXPECT_EQ(snap.alert->title, GetParam().title);
  EXPECT_EQ(snap.alert->message, GetParam().message);
  EXPECT_EQ(snap.alert->buttons, std::vector<std::string>{"OK"});
}

INSTANTIATE_TEST_SUITE_P(
    Alerts, WatchKitCommonAlerts,
    ::testing::Values(StandardAlert{"StartParentapp", &WatchKit_common::startParentappAlert,
                                    "Warning", "Open Kestrava on your phone"},
                      StandardAlert{"NoInternet", &WatchKit_common::NoInternetAlert, "No Internet",
                                    "The phone is offline"}),
    [](const ::testing::TestParamInfo<StandardAlert>& param) {
      // Becomes the last part of the test's name, so each must be unique and hold only letters,
      // digits or underscores.
      return std::string(param.param.name);
    });

TEST_F(WatchKitCommonTest, OkOnTheNoInternetAlertTakesEveryScreenHome) {
  openThreeScreens();
  // Set beforehand so that the false checked at the end can only come from the reset that the
  // button starts.
  world_.delegate->setIsNotificationReceived(true);
  screen(2).NoInternetAlert();
  world_.queue->runUntilIdle();
  // The first run of the queue put the alert up, without which there is no button to tap; the next
  // one carries out the return home.
  ASSERT_TRUE(world_.host->tapAlertButton(0).ok());
  world_.queue->runUntilIdle();
  EXPECT_EQ(world_.host->snapshot().identifiers(), std::vector<std::string>{"Home"});
  EXPECT_FALSE(world_.delegate->isNotificationReceived());
}

TEST_F(WatchKitCommonTest, TheForwardersGiveExactlyWhatNewCommonGives) {
  auto record = PlistDictionary::make({{"JobDescription", "  Pump \t overhaul  now "},
                                       {"PromiseDate", " 1/1/1970 "},
                                       {"EstimatedEndTimeString", "12/31/2024 12:30:00 AM"},
                                       {"Customer", ""}});
  // Expected values come from NewCommon itself, so a change to its text rules does not break this
  // test; only a forwarder that alters an argument or a result does. The keys cover padded text,
  // dates, an empty value and one absent from the record, each with lineBreak off and on.
  for (const char* key :
       {"JobDescription", "PromiseDate", "EstimatedEndTimeString", "Customer", "Missing"}) {
    for (bool lineBreak : {false, true}) {
      EXPECT_EQ(screen(0).getValueFromDictionaryforKey(key, 3, false, lineBreak, record),
                NewCommon::getValueFromDictionaryforKey(key, 3, false, lineBreak, record))
          << key;
    }
  }
  EXPECT_EQ(screen(0).removewhitespace(" a \t b "), NewCommon::removewhitespace(" a \t b "));
}

TEST_F(WatchKitCommonTest, AnAlertButtonsRequestGoesThroughThePresentingScreensSender) {
  screen(0).showAlertwithDict(
      PlistDictionary::make({{"ServiceCall", "ClockOut"}, {"Buttons", "2"}}));
  world_.queue->runUntilIdle();
  ASSERT_TRUE(world_.host->tapAlertButton(0).ok());
  settle();
  auto request = recorder_->lastRequest();
  // Stops here when nothing was sent, since the next line dereferences the request.
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, *PlistDictionary::make({{"MenuAction", "ClockOutYes"}}));
  ASSERT_TRUE(session_->phone()->replyToOldest(PlistDictionary::make()));
  settle();
  // An answered request leaves the count at 0, so the 1 expected below belongs to the failed send
  // alone.
  EXPECT_EQ(screen(0).removeloaderCalls.load(), 0);

  // A failed send reaches the presenting screen's busy markers.
  session_->phone()->setReachable(false);
  // In place before the tap, so that it catches what the failing send logs.
  ScopedLogCapture log;
  screen(0).showAlertwithDict(
      PlistDictionary::make({{"ServiceCall", "StartMeal"}, {"Buttons", "2"}}));
  world_.queue->runUntilIdle();
  ASSERT_TRUE(world_.host->tapAlertButton(0).ok());
  settle();
  EXPECT_EQ(screen(0).removeloaderCalls.load(), 1);
  EXPECT_FALSE(log.sink().lines().empty());
}

}  // namespace
}  // namespace kestrava
