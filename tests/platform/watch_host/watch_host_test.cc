// Tests of the headless watch host: lifecycle order, segues, modal presentation, inputs and
// snapshots.
#include "platform/watch_host/watch_host.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/event_center.h"
#include "core/log.h"
#include "core/readings.h"
#include "core/testing/capturing_log_sink.h"
#include "core/testing/manual_main_queue.h"
#include "core/watch_environment.h"
#include "screens/common/interface/increased_contrast.h"

namespace kestrava {
namespace {

using Journal = std::vector<std::string>;

// RecordingScreen writes every call it gets into the test's journal; a test sets hooks to make it
// act.
class RecordingScreen : public WKInterfaceController {
 public:
  // The host builds the screens through the registry, so a test has no constructor to pass state
  // into; these statics are the way in. They outlive a fixture, which is why TearDown clears each
  // of them. A null journal turns note into a no-op.
  static inline Journal* journal = nullptr;
  // Each hook runs after its call has been noted, so whatever the hook causes lands in the journal
  // behind the entry of the call that set it off.
  static inline std::function<void(RecordingScreen&)> onTap;
  static inline std::function<void(RecordingScreen&)> onActivate;
  static inline std::function<void(RecordingScreen&)> onAwake;

  void awakeWithContext(const PlistValue& context) override {
    // The context is kept before the hook runs, so a hook can already read it. It stays absent on
    // a screen opened without one, such as the initial screen.
    awakeContext = context;
    note("awake");
    if (onAwake) onAwake(*this);
  }
  void willActivate() override {
    note("willActivate");
    if (onActivate) onActivate(*this);
  }
  void didDeactivate() override { note("didDeactivate"); }
  void tableDidSelectRowAtIndex(WKInterfaceTable& table, std::size_t row) override {
    note("select " + table.name() + " " + std::to_string(row));
  }
  // The dictionary returned here is what the segue's destination receives in awakeWithContext: a
  // tap on row 2 makes the new screen's awakeContext hold row = 2.
  PlistValue contextForSegueWithIdentifier(std::string_view segue, WKInterfaceTable& table,
                                           std::size_t row) override {
    note("context " + std::string(segue) + " " + table.name() + " " + std::to_string(row));
    return PlistDictionary::make({{"row", static_cast<int>(row)}});
  }
  // The layout names this method in its "action" entries, and testRegistry binds the name to the
  // member function, so the string and the method have to be renamed together.
  void Tap() {
    note("Tap");
    if (onTap) onTap(*this);
  }

  // One class plays screens A, B and C, so each entry is prefixed with the layout identifier to
  // tell them apart, as in "B.awake".
  void note(const std::string& what) {
    if (journal) journal->push_back(layoutIdentifier() + "." + what);
  }

  PlistValue awakeContext;
  // These outlets are found by object name, and each layout screen of class "Recording" declares
  // all three. Objects that exist on one screen only, such as "plain" and "map", are left out here
  // and fetched with outlet<>() in the tests that need them.
  Outlet<WKInterfaceLabel> text{*this, "text"};
  Outlet<WKInterfaceButton> go{*this, "go"};
  Outlet<WKInterfaceTable> list{*this, "list"};
};

// The order of objects matters as well as their names, because the JSON checks address them by
// position: on A, "go" is 0, "text" is 1 and "list" is 2, and on C "map" is 1. Add new objects at
// the end. "list" has a row segue while "plain" has none, which gives a row tap its two outcomes.
constexpr const char* kLayout = R"({
  "initialScreen": "A",
  "screens": [
    {"identifier": "A", "class": "Recording", "title": "TitleKey", "objects": [
      {"name": "go", "kind": "button", "title": "GoKey", "action": "Tap", "backgroundColor": [1, 2, 3]},
      {"name": "text", "kind": "label", "text": "TextKey", "fontSize": 15},
      {"name": "list", "kind": "table", "rowTypes": ["Row"], "rowSegue": {"identifier": "open", "destination": "C"}},
      {"name": "plain", "kind": "table", "rowTypes": ["Row"]},
      {"name": "next", "kind": "button", "segue": {"identifier": "toB", "destination": "B"}},
      {"name": "secret", "kind": "button", "hidden": true, "action": "Tap"}
    ]},
    {"identifier": "B", "class": "Recording", "objects": [
      {"name": "go", "kind": "button", "action": "Tap"},
      {"name": "list", "kind": "table", "rowTypes": ["Row"]},
      {"name": "text", "kind": "label"}
    ]},
    {"identifier": "C", "class": "Recording", "objects": [
      {"name": "go", "kind": "button", "action": "Tap"},
      {"name": "map", "kind": "map"},
      {"name": "text", "kind": "label"},
      {"name": "list", "kind": "table", "rowTypes": ["Row"]}
    ]},
    {"identifier": "Later", "class": "NotBuilt", "objects": [
      {"name": "go", "kind": "button", "action": "Tap"}
    ]}
  ],
  "rowTypes": [
    {"rowType": "Row", "class": "AssignedOrderRowController", "objects": [
      {"name": "ActionBackground", "kind": "button", "objects": [
        {"name": "DataLabel", "kind": "label", "fontSize": 12}
      ]}
    ]}
  ]
})";

// "NotBuilt" is only declared: its name and its action are known, so the layout that mentions them
// still parses, but there is no C++ type to construct. SetUp calls this twice, and the parser and
// the host get separate registries with equal content.
std::shared_ptr<ScreenClassRegistry> testRegistry() {
  auto registry = std::make_shared<ScreenClassRegistry>();
  registry->registerClass<RecordingScreen>("Recording", {{"Tap", &RecordingScreen::Tap}});
  registry->declareClass("NotBuilt", {"Tap"});
  return registry;
}

// Each test gets a fresh host on a main queue that runs only when the test drains it. That lets a
// test look at the state between an operation and the work the operation left for later.
class WatchHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment carries the manual queue and is set up before the host is created; TearDown
    // takes the two down in the opposite order.
    environment_.emplace(WatchEnvironment::Values{.mainQueue = queue_});
    RecordingScreen::journal = &journal_;
    auto loaded = parseInterfaceLayout(kLayout, *testRegistry());
    // A fatal failure in SetUp keeps the test body from running, so a layout that does not parse
    // is reported here with its message and not as a crash on an empty host_.
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    host_ = WatchHost::create(loaded.value(), testRegistry());
  }
  void TearDown() override {
    // The statics go first, so nothing a screen does while the host is being destroyed reaches the
    // journal or a hook of a finished test. The queue is drained after the host is gone and before
    // the environment is, so leftover tasks still run with the environment in place.
    RecordingScreen::journal = nullptr;
    RecordingScreen::onTap = nullptr;
    RecordingScreen::onActivate = nullptr;
    RecordingScreen::onAwake = nullptr;
    host_.reset();
    queue_->runUntilIdle();
    environment_.reset();
  }

  // Draining the queue publishes the first snapshot and settles the start, so a test that clears
  // the journal afterwards sees only its own effects.
  void start() {
    ASSERT_TRUE(host_->start().ok());
    queue_->runUntilIdle();
  }
  // Index 0 is the root and the highest index is the top. The result is dereferenced unchecked, so
  // the index must hold a RecordingScreen, which a placeholder is not. A test that looks at a
  // screen after it has left the stack keeps what screenAs or screenAt returns instead of this
  // reference.
  RecordingScreen& screen(std::size_t index) { return *host_->screenAs<RecordingScreen>(index); }
  // presentAlert shows an alert from the screen at index whose buttons note their taps.
  void presentAlert(std::size_t index, const std::string& title, std::vector<std::string> buttons) {
    std::vector<std::shared_ptr<WKAlertAction>> actions;
    for (const auto& b : buttons) {
      // The title is captured by value because the handler runs long after the loop variable is
      // gone. Its entry, such as "ran Yes", has no screen prefix, since it is written straight to
      // the journal and not through note.
      actions.push_back(WKAlertAction::actionWithTitle(
          b, WKAlertActionStyle::kDefault, [this, b] { journal_.push_back("ran " + b); }));
    }
    screen(index).presentAlertControllerWithTitle(title, std::string("body"),
                                                  WKAlertControllerStyle::kAlert, actions);
  }

  std::shared_ptr<ManualMainQueue> queue_ = std::make_shared<ManualMainQueue>();
  std::optional<WatchEnvironment> environment_;
  std::shared_ptr<WatchHost> host_;
  Journal journal_;
};

TEST_F(WatchHostTest, StartWakesAndActivatesTheInitialScreen) {
  start();
  EXPECT_EQ(journal_, (Journal{"A.awake", "A.willActivate"}));
  EXPECT_TRUE(screen(0).awakeContext.isAbsent());
  auto snap = host_->snapshot();
  EXPECT_EQ(snap.identifiers(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(snap.activeIndex, 0u);
}

TEST_F(WatchHostTest, PushWakesTheNewScreenThenDeactivatesTheOneBelowThenActivatesTheNewOne) {
  start();
  journal_.clear();
  screen(0).pushControllerWithName("B", PlistValue("ctx"));
  // The new screen wakes while the old one is still active; only then do the two change places.
  // The drain is not needed here: a push with nothing pending finishes before the call returns.
  EXPECT_EQ(journal_, (Journal{"B.awake", "A.didDeactivate", "B.willActivate"}));
  EXPECT_TRUE(isText(screen(1).awakeContext, "ctx"));
}

TEST_F(WatchHostTest, PopDeactivatesAndEndsTheTopThenActivatesTheOneBelow) {
  start();
  screen(0).pushControllerWithName("B");
  auto b = host_->screenAs<RecordingScreen>(1);
  // The registration exists only to be dropped: the count below has to be 0 once the pop has ended
  // the screen, without the screen unregistering itself.
  EventCenter::defaultCenter().addObserver(b, "Ping", [](const Notification&) {});
  journal_.clear();

  ASSERT_TRUE(host_->goBack().ok());
  EXPECT_EQ(journal_, (Journal{"B.didDeactivate", "A.willActivate"}));
  EXPECT_EQ(host_->stackSize(), 1u);
  // An ended screen hears no more events and its operations are ignored.
  EXPECT_EQ(EventCenter::defaultCenter().registrationCount(b, "Ping"), 0u);
  // The test still holds b, so the object is alive after the pop; being hosted is a separate state
  // from being alive, and the late push below depends on that difference.
  EXPECT_FALSE(b->isHosted());
  ScopedLogCapture log;
  b->pushControllerWithName("C");
  EXPECT_EQ(host_->stackSize(), 1u);
  EXPECT_TRUE(log.sink().contains("no longer shown"));
}

TEST_F(WatchHostTest, PopToRootDeactivatesTheTopEndsEveryScreenAboveTheRootAndActivatesIt) {
  start();
  screen(0).pushControllerWithName("B");
  screen(1).pushControllerWithName("C");
  auto b = host_->screenAt(1);
  journal_.clear();

  screen(2).popToRootController();
  // B has no entry because it was already covered by C and so had been deactivated earlier. That
  // it ended too shows only in isHosted.
  EXPECT_EQ(journal_, (Journal{"C.didDeactivate", "A.willActivate"}));
  EXPECT_EQ(host_->stackSize(), 1u);
  EXPECT_FALSE(b->isHosted());
}

TEST_F(WatchHostTest, AnAlertDeactivatesTheScreenAndActivatesItAgainBeforeTheButtonRuns) {
  start();
  journal_.clear();
  presentAlert(0, "T", {"Yes", "No"});
  EXPECT_EQ(journal_, (Journal{"A.didDeactivate"}));
  // With a modal open no screen is active, not even the one that presented it, so the index is
  // empty rather than 0.
  EXPECT_FALSE(host_->snapshot().activeIndex.has_value());

  ASSERT_TRUE(host_->tapAlertButton(1).ok());
  // Button 1 of {"Yes", "No"} is "No". The screen is active again before the handler runs, so a
  // handler that navigates or presents starts from an active screen.
  EXPECT_EQ(journal_, (Journal{"A.didDeactivate", "A.willActivate", "ran No"}));
  EXPECT_FALSE(host_->hasOpenAlert());
}

TEST_F(WatchHostTest, DismissClosesTheAlertWithoutRunningAnyButton) {
  start();
  presentAlert(0, "T", {"OK"});
  journal_.clear();
  screen(0).dismissController();
  EXPECT_FALSE(host_->hasOpenAlert());
  // The state has to be consistent at this point as well, while the alert is closed but the
  // screen's activation is still waiting for the queue.
  EXPECT_TRUE(host_->checkConsistency().ok()) << host_->checkConsistency().message();
  queue_->runUntilIdle();
  EXPECT_EQ(journal_, (Journal{"A.willActivate"}));
  EXPECT_TRUE(host_->checkConsistency().ok()) << host_->checkConsistency().message();
  EXPECT_FALSE(host_->tapAlertButton(0).ok());
}

// A screen that fetches each time it comes into view and shows an alert for each failed fetch
// would otherwise fetch again for every alert that replaces another.
TEST_F(WatchHostTest, AnAlertPresentedRightAfterADismissalReplacesTheOldOneWithTheScreenCovered) {
  start();
  screen(0).pushControllerWithName("B");
  presentAlert(1, "first", {"One"});
  journal_.clear();
  // The home screen (below) closes the alert and presents its own in the same main-thread task.
  screen(0).dismissController();
  presentAlert(0, "second", {"Two"});
  // An activation left over from the dismissal would run in this drain. The empty journal shows
  // that the second alert took its place, so B saw neither an activation nor another deactivation.
  queue_->runUntilIdle();
  EXPECT_EQ(journal_, Journal{});
  ASSERT_TRUE(host_->hasOpenAlert());
  EXPECT_EQ(host_->snapshot().alert->title, "second");
  EXPECT_TRUE(host_->checkConsistency().ok()) << host_->checkConsistency().message();

  ASSERT_TRUE(host_->tapAlertButton(0).ok());
  // A presented the alert, yet B is activated, because activation goes to the top of the stack and
  // not to the presenter.
  EXPECT_EQ(journal_, (Journal{"B.willActivate", "ran Two"}));
}

TEST_F(WatchHostTest, NavigationRightAfterADismissalActivatesTheNewTopOnce) {
  start();
  presentAlert(0, "T", {"OK"});
  journal_.clear();
  screen(0).dismissController();
  screen(0).pushControllerWithName("B");
  // A does not appear: the alert had already deactivated it, and the activation owed after the
  // dismissal goes to the new top, B, as part of the push.
  EXPECT_EQ(journal_, (Journal{"B.awake", "B.willActivate"}));
  EXPECT_TRUE(host_->checkConsistency().ok()) << host_->checkConsistency().message();
  // The task the dismissal queued may still be there. Running it must change nothing, or B would
  // be activated twice.
  queue_->runUntilIdle();
  EXPECT_EQ(journal_, (Journal{"B.awake", "B.willActivate"}));
  EXPECT_TRUE(host_->checkConsistency().ok()) << host_->checkConsistency().message();
}

TEST_F(WatchHostTest, AnInputRightAfterADismissalFindsTheScreenActiveAndTheInputCancelled) {
  start();
  screen(0).presentTextInputControllerWithSuggestions(
      {}, WKTextInputMode::kPlain, [&](std::optional<std::vector<std::string>> results) {
        journal_.push_back(results ? "completion with texts" : "completion cancelled");
      });
  journal_.clear();
  screen(0).dismissController();
  ASSERT_TRUE(host_->tapButton("go").ok());
  // The tap first settles what the dismissal left open, in order: the screen becomes active, the
  // text input's completion hears nullopt, and only then does the action run. The second
  // comparison, after a drain, shows that none of it is repeated.
  EXPECT_EQ(journal_, (Journal{"A.willActivate", "completion cancelled", "A.Tap"}));
  queue_->runUntilIdle();
  EXPECT_EQ(journal_, (Journal{"A.willActivate", "completion cancelled", "A.Tap"}));
}

TEST_F(WatchHostTest, ASecondAlertReplacesTheFirstWithoutRunningIt) {
  start();
  presentAlert(0, "first", {"One"});
  presentAlert(0, "second", {"Two", "Three"});
  auto snap = host_->snapshot();
  ASSERT_TRUE(snap.alert.has_value());
  EXPECT_EQ(snap.alert->title, "second");
  EXPECT_EQ(snap.alert->buttons, (std::vector<std::string>{"Two", "Three"}));
  ASSERT_TRUE(host_->tapAlertButton(0).ok());
  // Counting single entries leaves the lifecycle calls around the two alerts out of this test,
  // which is only about which handler runs.
  EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "ran One"), 0);
  EXPECT_EQ(std::count(journal_.begin(), journal_.end(), "ran Two"), 1);
}

TEST_F(WatchHostTest, TextInputIsModalAndHandsBackTheTextsOrNothing) {
  start();
  std::vector<std::optional<std::vector<std::string>>> answers;
  // The completion writes to answers by reference, so each request has to be answered or cancelled
  // before the test body ends; both are.
  auto ask = [&] {
    screen(0).presentTextInputControllerWithSuggestions(
        {}, WKTextInputMode::kPlain, [&](std::optional<std::vector<std::string>> results) {
          journal_.push_back("completion");
          answers.push_back(std::move(results));
        });
  };
  journal_.clear();
  ask();
  EXPECT_EQ(journal_, (Journal{"A.didDeactivate"}));
  ASSERT_TRUE(host_->snapshot().textInput.has_value());
  EXPECT_FALSE(host_->tapButton("go").ok());

  ASSERT_TRUE(host_->answerTextInput({"at flange"}).ok());
  EXPECT_EQ(journal_, (Journal{"A.didDeactivate", "A.willActivate", "completion"}));
  ask();
  ASSERT_TRUE(host_->cancelTextInput().ok());
  // Both ways of closing the input call the completion exactly once. An answer arrives as a list
  // and a cancellation as nullopt, so a cancellation cannot be mistaken for an empty answer.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], (std::vector<std::string>{"at flange"}));
  EXPECT_FALSE(answers[1].has_value());
}

TEST_F(WatchHostTest, AnAlertClosesWithTheScreenThatPresentedIt) {
  start();
  screen(0).pushControllerWithName("B");
  presentAlert(1, "T", {"OK"});
  journal_.clear();
  screen(1).popToRootController();
  EXPECT_FALSE(host_->hasOpenAlert());
  // B has no didDeactivate here because it got that call when its alert opened, before the journal
  // was cleared. A deactivated screen is not deactivated again when it ends.
  EXPECT_EQ(journal_, (Journal{"A.willActivate"}));
}

TEST_F(WatchHostTest, AScreenBelowTheTopCanPresentAnAlertOverIt) {
  start();
  screen(0).pushControllerWithName("B");
  presentAlert(0, "from below", {"OK"});
  auto snap = host_->snapshot();
  ASSERT_TRUE(snap.alert.has_value());
  // The presenter is the index of the screen that asked, 0, and not of the top, 1. The alert still
  // covers the whole stack, so the top is inactive.
  EXPECT_EQ(snap.alert->presenter, 0u);
  EXPECT_FALSE(snap.stack[1].active);
}

TEST_F(WatchHostTest, ARowSegueOpensItsScreenWithTheContextOfTheTappedRow) {
  start();
  screen(0).list->setNumberOfRows(3, "Row");
  journal_.clear();
  ASSERT_TRUE(host_->tapTableRow("list", 2).ok());
  // The context is asked of the screen that owns the table before the destination exists, because
  // the destination needs it in awake. From there the segue follows the same order as a push.
  EXPECT_EQ(journal_,
            (Journal{"A.context open list 2", "C.awake", "A.didDeactivate", "C.willActivate"}));
  auto context = screen(1).awakeContext.dictionary();
  ASSERT_TRUE(context);
  EXPECT_EQ(integerReading(context->get("row")), 2);
}

TEST_F(WatchHostTest, ARowOfATableWithoutSegueIsSelected) {
  start();
  host_->screenAs<RecordingScreen>(0)->outlet<WKInterfaceTable>("plain").setNumberOfRows(2, "Row");
  journal_.clear();
  ASSERT_TRUE(host_->tapTableRow("plain", 1).ok());
  // Without a row segue the tap ends in tableDidSelectRowAtIndex; no context is asked for and the
  // stack stays as it is.
  EXPECT_EQ(journal_, (Journal{"A.select plain 1"}));
}

TEST_F(WatchHostTest, AButtonRunsItsActionOrFollowsItsSegue) {
  start();
  journal_.clear();
  ASSERT_TRUE(host_->tapButton("go").ok());
  ASSERT_TRUE(host_->tapButton("next").ok());
  EXPECT_EQ(journal_, (Journal{"A.Tap", "B.awake", "A.didDeactivate", "B.willActivate"}));
}

// One case of the table below: prepare may be null when the started host already refuses the
// input, and reason is a fragment that the refusal's message has to contain, not the whole
// message.
struct RefusedInput {
  const char* what;
  std::function<void(RecordingScreen&)> prepare;
  std::function<Status(WatchHost&)> input;
  const char* reason;
};

class WatchHostRefusal : public WatchHostTest,
                         public ::testing::WithParamInterface<RefusedInput> {};

TEST_P(WatchHostRefusal, RefusesAnInputTheWatchWouldNotTakeAndChangesNothing) {
  start();
  if (GetParam().prepare) GetParam().prepare(screen(0));
  // Cleared after prepare, so the empty journal checked below speaks of the refused input alone.
  journal_.clear();
  auto before = host_->snapshot();
  auto result = GetParam().input(*host_);
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.message().find(GetParam().reason), std::string::npos) << result.message();
  EXPECT_TRUE(journal_.empty());
  EXPECT_EQ(host_->snapshot().stack, before.stack);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, WatchHostRefusal,
    ::testing::Values(
        RefusedInput{"hidden button", nullptr, [](WatchHost& h) { return h.tapButton("secret"); },
                     "hidden"},
        RefusedInput{"disabled button", [](RecordingScreen& s) { s.go->setEnabled(false); },
                     [](WatchHost& h) { return h.tapButton("go"); }, "disabled"},
        RefusedInput{"unknown object", nullptr, [](WatchHost& h) { return h.tapButton("nope"); },
                     "no object"},
        RefusedInput{"label as button", nullptr, [](WatchHost& h) { return h.tapButton("text"); },
                     "not a button"},
        RefusedInput{"row past the end",
                     [](RecordingScreen& s) { s.list->setNumberOfRows(2, "Row"); },
                     [](WatchHost& h) { return h.tapTableRow("list", 2); }, "has 2 rows"},
        RefusedInput{"back at the root", nullptr, [](WatchHost& h) { return h.goBack(); }, "root"},
        RefusedInput{"alert button without alert", nullptr,
                     [](WatchHost& h) { return h.tapAlertButton(0); }, "no alert"},
        RefusedInput{"answer without text input", nullptr,
                     [](WatchHost& h) { return h.answerTextInput({"x"}); }, "no text input"}),
    [](const ::testing::TestParamInfo<RefusedInput>& param) {
      // GoogleTest accepts only letters, digits and underscores in these names, and they must be
      // unique: "hidden button" becomes hidden_button.
      std::string name = param.param.what;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

TEST_F(WatchHostTest, TapsUnderAnOpenAlertAreRefused) {
  start();
  presentAlert(0, "T", {"OK"});
  EXPECT_NE(host_->tapButton("go").message().find("alert"), std::string::npos);
  EXPECT_FALSE(host_->goBack().ok());
}

TEST_F(WatchHostTest, NavigationAskedForDuringALifecycleCallRunsAfterThatStep) {
  // The hook is shared by all screens and also runs when A and C wake. Without the check on the
  // identifier, each C would push another C.
  RecordingScreen::onAwake = [](RecordingScreen& s) {
    if (s.layoutIdentifier() == "B") s.pushControllerWithName("C");
  };
  start();
  journal_.clear();
  screen(0).pushControllerWithName("B");
  // The push of C is asked for inside B.awake but waits until B's own push is complete, so B is
  // activated and then deactivated at once. Lifecycle steps therefore do not nest.
  EXPECT_EQ(journal_, (Journal{"B.awake", "A.didDeactivate", "B.willActivate", "C.awake",
                               "B.didDeactivate", "C.willActivate"}));
  EXPECT_EQ(host_->snapshot().identifiers(), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(WatchHostTest, AClassNotBuiltYetShowsAPlaceholderWhoseActionsCannotRun) {
  start();
  // The capture starts before the push because the message about the class is logged while the
  // placeholder screen is being opened.
  ScopedLogCapture log;
  screen(0).pushControllerWithName("Later");
  auto snap = host_->snapshot();
  ASSERT_EQ(snap.stack.size(), 2u);
  EXPECT_TRUE(snap.stack[1].placeholder);
  EXPECT_TRUE(log.sink().contains("NotBuilt is not built yet"));
  auto tap = host_->tapButton("go");
  EXPECT_NE(tap.message().find("not built yet"), std::string::npos);
  // A placeholder takes a normal place in the stack, so going back from it works although its
  // button does not.
  EXPECT_TRUE(host_->goBack().ok());
}

TEST_F(WatchHostTest, PushingAnIdentifierTheLayoutLacksIsLoggedAndIgnored) {
  start();
  ScopedLogCapture log;
  screen(0).pushControllerWithName("Nowhere");
  EXPECT_EQ(host_->stackSize(), 1u);
  EXPECT_TRUE(log.sink().contains("no screen \"Nowhere\""));
}

TEST_F(WatchHostTest, SnapshotShowsAStyledLabelRunByRunInTheValueAndInJson) {
  start();
  screen(0).text->setAttributedText({{"08:00", 13, palette::kWhite},
                                     {" To ", 13, std::nullopt},
                                     {"09:00", 13, palette::kEndTimeRed},
                                     {"\nPump", 12, palette::kWhite}});
  auto snap = host_->snapshot();
  const auto* label = snap.stack[0].object("text");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(label->attributed);
  // The plain text is the runs joined in order with nothing between them, so the spaces around
  // "To" and the line break have to be part of the runs themselves.
  EXPECT_EQ(label->text, "08:00 To 09:00\nPump");
  ASSERT_EQ(label->runs.size(), 4u);
  EXPECT_EQ(label->runs[1], (TextRun{" To ", 13, std::nullopt}));
  EXPECT_EQ(label->runs[2].color, palette::kEndTimeRed);

  auto json = toJson(snap);
  const auto& jl = json["stack"][0]["objects"][1];
  EXPECT_EQ(jl["name"], "text");
  EXPECT_EQ(jl["kind"], "label");
  // A run without a colour of its own is written as null rather than left out, so a reader can
  // tell it from a coloured run without knowing the label's default.
  EXPECT_EQ(jl["runs"][1]["color"], nullptr);
  EXPECT_EQ(jl["runs"][2]["color"], (nlohmann::json{{"red", 220}, {"green", 0}, {"blue", 0}}));
  EXPECT_EQ(jl["runs"][3]["size"], 12.0);
  EXPECT_EQ(jl["runs"][3]["text"], "\nPump");
  EXPECT_EQ(jl["textColor"]["red"], 255);
}

TEST_F(WatchHostTest, SnapshotCarriesLayoutDefaultsRowsMapsAlertsAndBusyState) {
  start();
  // This reference stays good through the push below, since A remains in the stack under C.
  auto& a = screen(0);
  a.list->setNumberOfRows(1, "Row");
  auto row = a.list->rowControllerAtIndex<AssignedOrderRowController>(0);
  ASSERT_TRUE(row);
  row->ActionBackground->setBackgroundColor(palette::kOrange);
  row->DataLabel->setText("first");
  a.setBusy(true);
  a.pushControllerWithName("C");
  auto& map = host_->screenAs<RecordingScreen>(1)->outlet<WKInterfaceMap>("map");
  map.setRegion({{51.5, -0.1}, {0.1, 0.1}});
  map.addAnnotation(CLLocationCoordinate2DMake(51.5, -0.1), WKInterfaceMapPinColor::kRed);
  presentAlert(1, "Title", {"Yes", "No"});

  auto snap = host_->snapshot();
  const auto& home = snap.stack[0];
  EXPECT_EQ(home.title, "TitleKey");  // no string tables installed: the key itself
  EXPECT_TRUE(home.busy);
  const auto* go = home.object("go");
  EXPECT_EQ(go->title, "GoKey");
  EXPECT_EQ(go->backgroundColor, (Color{1, 2, 3}));
  EXPECT_EQ(go->action, "Tap");
  // The snapshot names the segue's destination, "B", and not its identifier, "toB"; the same holds
  // for the row segue, which shows "C" and not "open".
  EXPECT_EQ(home.object("next")->segue, "B");
  EXPECT_TRUE(home.object("secret")->hidden);
  const auto* list = home.object("list");
  EXPECT_EQ(list->rowSegue, "C");
  ASSERT_EQ(list->rows.size(), 1u);
  EXPECT_EQ(list->rows[0].object("ActionBackground")->backgroundColor, palette::kOrange);
  // DataLabel lies inside ActionBackground in the row type, yet object finds it by name from the
  // row. The JSON keeps the nesting, so the path further down needs a second "objects" step to
  // reach the same label.
  EXPECT_EQ(list->rows[0].object("DataLabel")->text, "first");
  const auto* m = snap.stack[1].object("map");
  ASSERT_TRUE(m->region.has_value());
  EXPECT_EQ(m->pins.size(), 1u);
  EXPECT_EQ(snap.alert->presenter, 1u);

  auto json = toJson(snap);
  EXPECT_EQ(json["stack"][0]["busy"], true);
  // The alert from C leaves no screen active, which JSON shows as null; the busy mark of A is kept
  // although A is covered.
  EXPECT_EQ(json["active"], nullptr);
  EXPECT_EQ(json["alert"]["buttons"], (nlohmann::json{"Yes", "No"}));
  EXPECT_EQ(json["stack"][0]["objects"][2]["rows"][0]["objects"][0]["objects"][0]["text"], "first");
  EXPECT_EQ(json["stack"][1]["objects"][1]["pins"][0]["color"], "red");
  EXPECT_EQ(json["stack"][1]["objects"][1]["region"]["span"]["latitudeDelta"], 0.1);
}

TEST_F(WatchHostTest, IncreaseContrastShowsTheSecondPaletteAndLeavesTheScreensAlone) {
  std::vector<WatchSnapshot> heard;
  auto id = host_->addSnapshotObserver([&](const WatchSnapshot& s) { heard.push_back(s); });
  start();
  auto& a = screen(0);
  a.go->setBackgroundColor(palette::kLightGreen);
  a.text->setTextColor(palette::kEndTimeRed);
  a.list->setNumberOfRows(1, "Row");
  auto row = a.list->rowControllerAtIndex<AssignedOrderRowController>(0);
  ASSERT_TRUE(row);
  row->ActionBackground->setBackgroundColor(palette::kRed);
  row->DataLabel->setAttributedText(
      {{"8:00", 12, palette::kWhite}, {"9:00", 12, palette::kEndTimeRed}});
  queue_->runUntilIdle();
  // Taken after the drain as the baseline for the end of the test, where switching the setting off
  // has to give these same screens again.
  const WatchSnapshot normal = host_->snapshot();
  EXPECT_FALSE(normal.increaseContrast);
  EXPECT_EQ(normal.stack[0].object("go")->titleColor, palette::kWhite);

  host_->setIncreaseContrast(true);
  queue_->runUntilIdle();
  ASSERT_FALSE(heard.empty());
  // This and the references taken from it point into heard, so they hold only until the observer
  // appends the next snapshot, which happens after the setting is switched off below.
  const WatchSnapshot& shown = heard.back();
  EXPECT_TRUE(shown.increaseContrast);
  const auto& home = shown.stack[0];
  // A light fill keeps its colour and its title takes the ink that reads on it.
  EXPECT_EQ(home.object("go")->backgroundColor, palette::kLightGreen);
  // The third argument is the fill the text stands on. The label further down passes none, since
  // it stands on the screen's black.
  EXPECT_EQ(home.object("go")->titleColor,
            increasedContrast(ColorRole::kText, palette::kWhite, palette::kLightGreen));
  EXPECT_NE(home.object("go")->titleColor, palette::kWhite);
  // A label on the screen's black, and a row's runs on the row's fill as the screens set it.
  EXPECT_EQ(home.object("text")->textColor,
            increasedContrast(ColorRole::kText, palette::kEndTimeRed));
  const auto& cells = home.object("list")->rows[0];
  EXPECT_EQ(cells.object("ActionBackground")->backgroundColor,
            increasedContrast(ColorRole::kFill, palette::kRed));
  const auto& runs = cells.object("DataLabel")->runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].color, increasedContrast(ColorRole::kText, palette::kWhite, palette::kRed));
  EXPECT_EQ(runs[1].color,
            increasedContrast(ColorRole::kText, palette::kEndTimeRed, palette::kRed));
  EXPECT_NE(runs[1].color, palette::kEndTimeRed);
  EXPECT_EQ(runs[1].text, "9:00");
  const auto json = toJson(shown);
  EXPECT_EQ(json["increaseContrast"], true);
  // On the light green fill the white title turns black, which pins the computed ink to a fixed
  // value instead of comparing the function with itself.
  EXPECT_EQ(json["stack"][0]["objects"][0]["titleColor"],
            nlohmann::json::parse(R"({"red": 0, "green": 0, "blue": 0})"));
  // The screens' own colours are untouched, and turning it off shows them again.
  EXPECT_EQ(row->ActionBackground->backgroundColor(), palette::kRed);
  host_->setIncreaseContrast(false);
  queue_->runUntilIdle();
  EXPECT_TRUE(heard.back().sameScreens(normal));
  // The observer writes to a local vector, and TearDown drains the queue after that vector is
  // gone, so it has to be removed before the test body ends.
  host_->removeSnapshotObserver(id);
}

TEST_F(WatchHostTest, ObserversHearOneSnapshotPerBatchOfChanges) {
  std::vector<WatchSnapshot> heard;
  auto id = host_->addSnapshotObserver([&](const WatchSnapshot& s) { heard.push_back(s); });
  start();
  // Waking, activating and showing the initial screen are several changes but give a single
  // snapshot, because publishing waits for the queue.
  ASSERT_EQ(heard.size(), 1u);
  auto& a = screen(0);
  a.text->setText("one");
  a.text->setText("two");
  a.go->setTitle("Go");
  queue_->runUntilIdle();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_GT(heard[1].sequence, heard[0].sequence);
  // The text "one" is overwritten before the queue runs, so no observer hears it: a snapshot shows
  // the state at the time of publishing, not each step towards it.
  EXPECT_EQ(heard[1].stack[0].object("text")->text, "two");
  ASSERT_TRUE(host_->latestSnapshot());
  EXPECT_EQ(host_->latestSnapshot()->sequence, heard[1].sequence);

  host_->removeSnapshotObserver(id);
  a.text->setText("three");
  queue_->runUntilIdle();
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
}  // namespace kestrava
