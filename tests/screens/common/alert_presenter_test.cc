// Tests of the alert presenter: the buttons an AlertSpec gives and what each of them does.
#include "screens/common/alert_presenter.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/readings.h"
#include "tests/support/screen_world.h"

namespace kestrava {
namespace {

using test_support::EventRecorder;
using test_support::ScreenWorld;

// The smallest world an alert can be shown in: one screen without objects. Its class "Plain" must
// match the name that plainRegistry() registers.
constexpr const char* kLayout = R"({
  "initialScreen": "Home",
  "screens": [{"identifier": "Home", "class": "Plain", "objects": []}]
})";

// Maps "Plain" to the base controller itself, as the alert needs a screen to stand on but no
// behaviour from it.
std::shared_ptr<ScreenClassRegistry> plainRegistry() {
  auto registry = std::make_shared<ScreenClassRegistry>();
  registry->registerClass<WKInterfaceController>("Plain", {});
  return registry;
}

// What one button is expected to do: the requests sent ({} for the alertSpec itself) and the events
// posted.
struct Effect {
  // In the order they were sent; empty for a button that sends nothing.
  std::vector<PlistDictionaryPtr> sent;
  std::vector<std::string> events;
};

// Marks the place of the shown alertSpec in a table that is written before that object exists.
constexpr const char* kSpecItself = "<the alertSpec itself>";

// One row of the table. effects[i] belongs to buttons[i], so the two lists must have the same
// length.
struct AlertCase {
  const char* name;
  // A function rather than a dictionary, so each button is tested on a fresh alertSpec whose
  // identity can be compared with what was sent.
  std::function<PlistDictionaryPtr()> alertSpec;
  std::vector<std::string> buttons;
  // One per button; a request {"": kSpecItself} stands for the shown alertSpec.
  std::vector<Effect> effects;
  // True if the first button is to clear the delegate's notification flag; the test sets the flag
  // before each button.
  bool clearsNotificationFlag = false;
};

PlistDictionaryPtr menuAction(const char* action) {
  return PlistDictionary::make({{"MenuAction", action}});
}
PlistDictionaryPtr theSpec() {
  return PlistDictionary::make({{"", kSpecItself}});
}
PlistDictionaryPtr pushDict() {
  return PlistDictionary::make({{"ServiceOrderNo", "42"}});
}

class AlertPresenterTable : public ::testing::TestWithParam<AlertCase> {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so the tests may count on
    // screenAt(0).
    std::string error;
    ASSERT_TRUE(world_.show(kLayout, plainRegistry(), &error)) << error;
  }

  // present shows alertSpec on the home screen and records what its buttons send.
  void present(const PlistDictionaryPtr& alertSpec) {
    presentAlertSpec(world_.host->screenAt(0), alertSpec,
                     [this](PlistDictionaryPtr request) { sent_.push_back(std::move(request)); });
    // presentAlertSpec leaves the showing to the main queue, so the alert is open only after the
    // queue has run.
    world_.queue->runUntilIdle();
  }

  ScreenWorld world_;
  std::vector<PlistDictionaryPtr> sent_;
};

TEST_P(AlertPresenterTable, ShowsTheButtonsAndEachButtonDoesWhatTheAlertAsks) {
  const auto& c = GetParam();
  // A tap closes the alert, so each button gets an alert of its own.
  for (std::size_t button = 0; button < c.buttons.size(); ++button) {
    SCOPED_TRACE("button " + c.buttons[button]);
    // The fixture lives through the whole loop; without this the requests of the previous button
    // would be counted again.
    sent_.clear();
    // Starts out true for each button, so that one which clears it can be told from one which
    // leaves it alone.
    world_.delegate->setIsNotificationReceived(true);
    auto alertSpec = c.alertSpec();
    // A copy of the entries, compared at the end to show that neither presenting nor tapping
    // changed the shown alertSpec.
    const auto before = alertSpec->entries();
    present(alertSpec);

    auto snap = world_.host->snapshot();
    ASSERT_TRUE(snap.alert.has_value());
    EXPECT_EQ(snap.alert->buttons, c.buttons);
    // A missing title must stay missing, not turn into an empty text.
    EXPECT_EQ(snap.alert->title, alertSpec->get("Title").string()
                                     ? std::optional<std::string>(*alertSpec->get("Title").string())
                                     : std::nullopt);

    // Created once the alert is open and just before the tap, so that it records what the tap
    // posts.
    EventRecorder events({"ResetWatch", "SaveText", "PushNotificationHandler"});
    ASSERT_TRUE(world_.host->tapAlertButton(button).ok());
    // Work that the tap leaves on the main queue must run before its effects are checked.
    world_.queue->runUntilIdle();
    EXPECT_FALSE(world_.host->hasOpenAlert());

    const auto& expected = c.effects[button];
    ASSERT_EQ(sent_.size(), expected.sent.size());
    for (std::size_t i = 0; i < sent_.size(); ++i) {
      // The marker picks the kind of check: with it the pointers must be equal, so an equal copy
      // would fail; without it the contents are compared, as the presenter may have built a new
      // dictionary.
      if (*expected.sent[i] == *theSpec()) {
        EXPECT_EQ(sent_[i], alertSpec) << "the request is the very AlertSpec that was shown";
      } else {
        EXPECT_EQ(*sent_[i], *expected.sent[i]) << describe(sent_[i]);
      }
    }
    EXPECT_EQ(events.names(), expected.events);
    for (const auto& e : events.events()) {
      // Looked at for push alerts alone: their ResetWatch must carry the alertSpec as its object.
      // Other rows check the names of their events, not what these carry.
      if (e.name == "ResetWatch" && c.alertSpec()->contains("PushDict")) {
        EXPECT_EQ(e.object.dictionary(), alertSpec) << "the push alert travels with its events";
      }
    }
    // For NoInternetOkResets the flag must be false after OK. For ClockOutConfirmation it must
    // still be true after either button.
    EXPECT_EQ(world_.delegate->isNotificationReceived(),
              !(c.clearsNotificationFlag && button == 0));
    EXPECT_EQ(alertSpec->entries(), before) << "the shown alertSpec is never changed";
  }
}

// In the effects the outer braces hold one Effect per button, each with its requests first and its
// events second: {{}, {}} is two buttons that only close, and {{{}, {"ResetWatch"}}} is one button
// that sends nothing and posts ResetWatch.
INSTANTIATE_TEST_SUITE_P(
    AlertCases, AlertPresenterTable,
    ::testing::Values(
        AlertCase{"NoInternetOkResets",
                  [] {
                    // Has neither an Action nor a ServiceCall, and OK still resets and clears the
                    // flag.
                    return PlistDictionary::make({{"Title", "No Internet"}, {"Buttons", "1"}});
                  },
                  {"OK"},
                  {{{}, {"ResetWatch"}}},
                  true},
        AlertCase{"JumpToHomeOkResets",
                  [] {
                    // Here the Action asks for the reset, under another title.
                    return PlistDictionary::make(
                        {{"Title", "Done"}, {"Action", "jumptohome"}, {"Buttons", "1"}});
                  },
                  {"OK"},
                  {{{}, {"ResetWatch"}}},
                  true},
        AlertCase{"SavedSegmentTextOkCompletesTheSave",
                  [] {
                    // Differs from the next row in its title alone: "Saved" posts SaveText, while
                    // "Failed" posts nothing.
                    return PlistDictionary::make(
                        {{"Title", "Saved"}, {"ServiceCall", "SetSegmentText"}, {"Buttons", "1"}});
                  },
                  {"OK"},
                  {{{}, {"SaveText"}}}},
        AlertCase{"FailedSegmentTextOkOnlyCloses",
                  [] {
                    return PlistDictionary::make(
                        {{"Title", "Failed"}, {"ServiceCall", "SetSegmentText"}, {"Buttons", "1"}});
                  },
                  {"OK"},
                  {{}}},
        AlertCase{"OneButtonWithPushDictOnlyCloses",
                  [] {
                    // The same PushDict with two buttons resets and asks for the order in a later
                    // row; with one button it must do nothing.
                    return PlistDictionary::make(
                        {{"Title", "Info"}, {"PushDict", pushDict()}, {"Buttons", "1"}});
                  },
                  {"OK"},
                  {{}}},
        AlertCase{"ClockOutConfirmation",
                  [] {
                    return PlistDictionary::make({{"ServiceCall", "ClockOut"}, {"Buttons", "2"}});
                  },
                  {"Yes", "No"},
                  {{{menuAction("ClockOutYes")}, {}}, {}}},
        AlertCase{"StartMealConfirmation",
                  [] {
                    return PlistDictionary::make({{"ServiceCall", "StartMeal"}, {"Buttons", "2"}});
                  },
                  {"Yes", "No"},
                  {{{menuAction("StartMealYes")}, {}}, {}}},
        AlertCase{"EndMealConfirmation",
                  [] {
                    // Unlike the other confirmations, No sends a request too, since both answers
                    // end the meal and differ in the task that follows.
                    return PlistDictionary::make({{"ServiceCall", "EndMeal"}, {"Buttons", "2"}});
                  },
                  {"Yes", "No"},
                  {{{menuAction("EndMealStartTask")}, {}}, {{menuAction("EndMealNoTask")}, {}}}},
        AlertCase{"ClockOutWinsOverAnAcceptedAction",
                  [] {
                    // An Accepted action alone sends the alertSpec itself, as the next row shows;
                    // with a ClockOut service call beside it the menu action is sent instead.
                    return PlistDictionary::make(
                        {{"ServiceCall", "ClockOut"}, {"Action", "Accepted"}, {"Buttons", "2"}});
                  },
                  {"Yes", "No"},
                  {{{menuAction("ClockOutYes")}, {}}, {}}},
        AlertCase{"SegmentActionSendsTheAlertItself",
                  [] {
                    // The whole alertSpec goes out, so the receiver also gets its SuccessMessage
                    // and Message.
                    return PlistDictionary::make({{"Title", "Confirm"},
                                                  {"Message", "Accept?"},
                                                  {"Buttons", "2"},
                                                  {"Action", "Accepted"},
                                                  {"SuccessMessage", "AcceptSuccess"}});
                  },
                  {"Yes", "No"},
                  {{{theSpec()}, {}}, {}}},
        AlertCase{"ReleaseActionSendsTheAlertItself",
                  [] {
                    return PlistDictionary::make({{"Action", "Released"}, {"Buttons", "2"}});
                  },
                  {"Yes", "No"},
                  {{{theSpec()}, {}}, {}}},
        AlertCase{"StartedActionSendsNothing",
                  [] {
                    // Accepted and Released send the alertSpec, but Started has no request of its
                    // own, and Yes just closes the alert.
                    return PlistDictionary::make({{"Action", "Started"}, {"Buttons", "2"}});
                  },
                  {"Yes", "No"},
                  {{}, {}}},
        AlertCase{"StartSegmentSendsACopyMarkedAsATaskAction",
                  [] {
                    // The request has one entry more than the alertSpec, SegmentTaskAction. It
                    // must be added to a copy, or the check that the shown alertSpec is unchanged
                    // would fail.
                    return PlistDictionary::make({{"ServiceCall", "StartSegment"},
                                                  {"Buttons", "2"},
                                                  {"isSegmentRunning", "-1"}});
                  },
                  {"Yes", "No"},
                  {{{PlistDictionary::make({{"ServiceCall", "StartSegment"},
                                            {"Buttons", "2"},
                                            {"isSegmentRunning", "-1"},
                                            {"SegmentTaskAction", "StartSegment"}})},
                    {}},
                   {}}},
        AlertCase{"PushAllocationViewResetsThenAsksForTheOrder",
                  [] {
                    // The order of the events matters: ResetWatch comes first and the request for
                    // the order after it. A PushDict also changes the labels from Yes and No to
                    // View and Dismiss.
                    return PlistDictionary::make(
                        {{"Title", "New order"}, {"Buttons", "2"}, {"PushDict", pushDict()}});
                  },
                  {"View", "Dismiss"},
                  {{{}, {"ResetWatch", "PushNotificationHandler"}}, {}}},
        AlertCase{"PushDictAndStrDoNothing",
                  [] {
                    // The labels still follow the PushDict, but the added str keeps View from
                    // posting its two events.
                    return PlistDictionary::make(
                        {{"Buttons", "2"}, {"PushDict", pushDict()}, {"str", "ComplaintText"}});
                  },
                  {"View", "Dismiss"},
                  {{}, {}}},
        AlertCase{"StrWithAServiceCallDoesNothing",
                  [] {
                    // With str and no PushDict the labels are Append and Replace, and the EndMeal
                    // call no longer sends the menu actions it sends in its own row.
                    return PlistDictionary::make(
                        {{"Buttons", "2"}, {"str", "CauseText"}, {"ServiceCall", "EndMeal"}});
                  },
                  {"Append", "Replace"},
                  {{}, {}}},
        AlertCase{"NoButtonsKeyGivesTwoButtons",
                  [] {
                    // A missing Buttons entry counts as two buttons, not one.
                    return PlistDictionary::make({{"Title", "Question"}});
                  },
                  {"Yes", "No"},
                  {{}, {}}}),
    [](const ::testing::TestParamInfo<AlertCase>& param) { return std::string(param.param.name); });

class AlertPresenterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(world_.show(kLayout, plainRegistry(), &error)) << error;
  }
  void present(const PlistDictionaryPtr& alertSpec) {
    // Unlike the table's present, this does not run the queue, so a test can look at the host
    // before the alert is shown.
    presentAlertSpec(world_.host->screenAt(0), alertSpec,
                     [this](PlistDictionaryPtr request) { sent_.push_back(std::move(request)); });
  }

  ScreenWorld world_;
  std::vector<PlistDictionaryPtr> sent_;
};

TEST_F(AlertPresenterTest, PresentsOnlyWhenTheMainThreadRunsTheQueuedWork) {
  present(PlistDictionary::make({{"Title", "T"}, {"Buttons", "1"}}));
  // Still closed: the work is queued, and nothing has run the queue since.
  EXPECT_FALSE(world_.host->hasOpenAlert());
  world_.queue->runUntilIdle();
  EXPECT_TRUE(world_.host->hasOpenAlert());
}

TEST_F(AlertPresenterTest, ASecondAlertClosesTheFirstWithoutRunningItsButtons) {
  present(PlistDictionary::make({{"ServiceCall", "ClockOut"}, {"Buttons", "2"}}));
  // Opens the first alert, so that the second meets one already on the screen instead of one still
  // queued.
  world_.queue->runUntilIdle();
  present(PlistDictionary::make({{"Title", "Second"}, {"Buttons", "1"}}));
  world_.queue->runUntilIdle();
  auto snap = world_.host->snapshot();
  ASSERT_TRUE(snap.alert.has_value());
  EXPECT_EQ(snap.alert->title, "Second");
  EXPECT_EQ(snap.alert->buttons, std::vector<std::string>{"OK"});
  ASSERT_TRUE(world_.host->tapAlertButton(0).ok());
  // The first alert's Yes would have sent ClockOutYes; being replaced must not count as a tap on
  // it, and the second alert's OK sends nothing either.
  EXPECT_TRUE(sent_.empty());
  EXPECT_FALSE(world_.host->hasOpenAlert());
}

TEST_F(AlertPresenterTest, AnAlertWithoutTitleShowsItsMessageAlone) {
  present(PlistDictionary::make({{"Message", "Only this"}, {"Buttons", "1"}}));
  world_.queue->runUntilIdle();
  auto snap = world_.host->snapshot();
  ASSERT_TRUE(snap.alert.has_value());
  // The message is not moved up into the title's place.
  EXPECT_FALSE(snap.alert->title.has_value());
  EXPECT_EQ(snap.alert->message, "Only this");
}

TEST_F(AlertPresenterTest, AnAlertForAScreenThatIsGoneIsDropped) {
  // Outlives the block below, which holds the sole owner of the screen, so the reference has lost
  // its screen before the alert is presented.
  ScreenRef<WKInterfaceController> gone;
  {
    auto screen = std::make_shared<WKInterfaceController>();
    gone = screen->weakSelf<WKInterfaceController>();
  }
  // No alert opens and so no button can be tapped, which is why the handler for requests may be
  // null here.
  presentAlertSpec(gone, PlistDictionary::make({{"Buttons", "1"}}), nullptr);
  world_.queue->runUntilIdle();
  EXPECT_FALSE(world_.host->hasOpenAlert());
}

}  // namespace
}  // namespace kestrava
