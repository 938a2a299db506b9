// The dispatch of phone messages: which rule wins, which event it posts and what it stores.
#include <gtest/gtest.h>

#include "core/extension_delegate.h"
#include "core/log.h"
#include "core/readings.h"
#include "core/testing/capturing_log_sink.h"
#include "tests/support/event_recorder.h"

namespace kestrava {
namespace {

using test_support::allEventNames;
using test_support::EventRecorder;

// Gives a braced list its type, so that dictionaries can be nested inline in the cases below.
PlistDictionaryPtr dict(std::initializer_list<std::pair<std::string, PlistValue>> pairs) {
  return PlistDictionary::make(pairs);
}

// One event a case expects. An object written as {} is an absent value: the event must carry none.
struct Expected {
  std::string name;
  PlistValue object;
};

// One message with the menu state it arrives in. An empty event list is a check too: the message
// must post nothing.
struct DispatchCase {
  std::string label;
  PlistDictionaryPtr message;
  bool menuOpen;
  std::vector<Expected> events;
};

// GoogleTest finds this overload by the argument's type and prints the label for a failed case,
// not the raw bytes of the struct.
void PrintTo(const DispatchCase& c, std::ostream* os) {
  *os << c.label;
}

// Messages that carry the keys of two rules fix which one wins. Chained together they rank login
// before orders, segment texts before orders, orders before a fetched order, then segment
// outcomes, started tasks and commands. When adding a rule, add a case that pairs it with its
// neighbours.
std::vector<DispatchCase> dispatchCases() {
  const auto employee = dict({{"IsClockedIn", "1"}});
  const auto order = dict({{"ServiceOrderNo", "501"}, {"ServiceOrderSegmentNo", "2"}});
  const auto orders = PlistArray::make({order});
  std::vector<DispatchCase> cases;
  auto add = [&](std::string label, PlistDictionaryPtr m, bool menuOpen,
                 std::vector<Expected> events) {
    cases.push_back({std::move(label), std::move(m), menuOpen, std::move(events)});
  };

  add("login, menu closed", dict({{"EmployeeObj", employee}}), false, {});
  add("login, menu open", dict({{"EmployeeObj", employee}}), true, {{"reloadmenu", {}}});
  // The orders in a login message must not post an event of their own, whether the menu is open or
  // closed.
  add("login with orders, menu open", dict({{"EmployeeObj", employee}, {"Orders", orders}}), true,
      {{"reloadmenu", {}}});
  add("login with orders, menu closed", dict({{"EmployeeObj", employee}, {"Orders", orders}}),
      false, {});
  add("meal state, menu open", dict({{"isMealStarted", "true"}}), true, {{"reloadmenu", {}}});
  // This alert alone would post "showAlertMenu"; beside a meal state it is passed over. The next
  // case shows the same for a reset command.
  add("meal state with an alert",
      dict({{"isMealStarted", "true"}, {"AlertMessages", dict({{"ServiceCall", "ClockOut"}})}}),
      false, {});
  add("meal state with a reset", dict({{"isMealStarted", "0"}, {"Method", "resetwatch"}}), false,
      {});

  for (const char* call : {"ClockOut", "StartMeal", "EndMeal", "menuitems", "SetSegmentText"}) {
    auto alert = dict({{"ServiceCall", call}, {"Title", "t"}});
    // The event carries the inner alert dictionary, not the message around it.
    add(std::string("alert for the menu: ") + call, dict({{"AlertMessages", alert}}), false,
        {{"showAlertMenu", alert}});
  }
  {
    // "StartSegment" is not one of the menu's service calls, so the action decides and the alert
    // goes to the details.
    auto alert = dict({{"ServiceCall", "StartSegment"}, {"Action", "Accepted"}});
    add("start confirmation that also has an action", dict({{"AlertMessages", alert}}), false,
        {{"showAlertAD", alert}});
  }
  for (const char* action :
       {"Accepted", "Rejected", "Completed", "Unactioned", "Started", "jumptohome"}) {
    auto alert = dict({{"Action", action}});
    add(std::string("alert for the details: ") + action, dict({{"AlertMessages", alert}}), false,
        {{"showAlertAD", alert}});
  }
  {
    // Both fields match here, so the case fixes the order: the service call is looked at before
    // the action.
    auto alert = dict({{"ServiceCall", "ClockOut"}, {"Action", "Accepted"}});
    add("menu service call wins over an action", dict({{"AlertMessages", alert}}), false,
        {{"showAlertMenu", alert}});
  }
  add("alert with an unknown service call and no action",
      dict({{"AlertMessages", dict({{"ServiceCall", "GetServiceOrders"}})}}), false, {});
  add("alert with the action Released", dict({{"AlertMessages", dict({{"Action", "Released"}})}}),
      false, {});
  // An action has to be text; the number 1 matches nothing and posts nothing.
  add("alert with a numeric action", dict({{"AlertMessages", dict({{"Action", 1}})}}), false, {});
  add("alert that is not a dictionary", dict({{"AlertMessages", "ClockOut"}}), false, {});
  // Service calls are compared with their case, so "clockout" is not "ClockOut".
  add("alert with a differently cased service call",
      dict({{"AlertMessages", dict({{"ServiceCall", "clockout"}})}}), false, {});

  {
    auto texts = dict({{"ComplaintText", "noise"}});
    add("segment texts", dict({{"GetSegmentSuccess", "1"}, {"Response", texts}}), false,
        {{"GetSegmentText", texts}});
    // The false value is deliberate: the presence of the key selects the rule, not what it says.
    add("segment texts win over orders",
        dict({{"GetSegmentSuccess", false}, {"Response", texts}, {"Orders", orders}}), false,
        {{"GetSegmentText", texts}});
  }
  // A missing response does not stop the event; it is posted with an absent object, so its
  // observers must cope with that.
  add("segment texts without a response", dict({{"GetSegmentSuccess", "1"}}), false,
      {{"GetSegmentText", {}}});
  {
    // Here the event carries the whole message, unlike the segment texts and the fetched order,
    // which post only the inner value.
    auto m = dict({{"Orders", orders}});
    add("orders page", m, false, {{"DisplayServiceOrders", m}});
    auto both = dict({{"Orders", orders}, {"OrderObj", order}});
    add("orders win over a fetched order", both, false, {{"DisplayServiceOrders", both}});
  }
  add("fetched order", dict({{"OrderObj", order}}), false,
      {{"PushNotificationGetServiceOrder", order}});
  {
    // An order without content is treated as a reset, and the whole message goes along, so "Msg"
    // stays readable for the observer.
    auto m = dict({{"OrderObj", dict({})}, {"Msg", "gone"}});
    add("empty fetched order resets with the whole message", m, false, {{"ResetWatch", m}});
    auto s = dict({{"OrderObj", "none"}});
    add("fetched order that is not a dictionary resets", s, false, {{"ResetWatch", s}});
    auto w = dict({{"OrderObj", order}, {"StartSegment", "Success"}});
    add("fetched order wins over a segment outcome", w, false,
        {{"PushNotificationGetServiceOrder", order}});
  }
  {
    // Both outcome keys belong to one rule, so a message with both gives one event, not two.
    auto both = dict({{"StartSegment", "Success"}, {"EndSegment", "Success"}});
    add("start and end outcome post once", both, false, {{"DisplayServiceOrderDetails", both}});
    // The empty task list is still a present key, so this is a real contest between the two rules.
    auto end = dict({{"EndSegment", "Failure"}, {"GetStartedTask", PlistArray::make()}});
    add("end outcome wins over started tasks", end, false, {{"DisplayServiceOrderDetails", end}});
  }
  {
    auto m = dict({{"GetStartedTask", orders}, {"Method", "resetwatch"}});
    add("started tasks win over a command", m, false, {{"DisplayStartedTask", m}});
  }
  for (const char* method : {"resetwatch", "jumptohome"}) {
    auto m = dict({{"Method", method}, {"Msg", "bye"}});
    // The menu is open, yet only the reset is posted: "reloadmenu" belongs to the login and meal
    // rules.
    add(std::string("reset with the menu open: ") + method, m, true, {{"ResetWatch", m}});
  }
  {
    auto m = dict({{"Method", "RestartWatch"}});
    add("restart", m, false, {{"RestartWatch", m}});
  }
  add("unknown command", dict({{"Method", "reboot"}}), false, {});
  add("numeric command", dict({{"Method", 1}}), false, {});
  // An open menu alone is no reason to reload it; a message without a known key stays silent.
  add("nothing known", dict({{"Hello", "phone"}}), true, {});
  add("empty message", dict({}), true, {});
  return cases;
}

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, PostsTheEventsOfTheFirstMatchingRule) {
  const auto& c = GetParam();
  ScopedLogCapture quiet;
  // Listens to the whole list of event names, so an extra event fails the case as surely as a
  // missing one. It must exist before the message is handled.
  EventRecorder recorder(allEventNames());
  auto delegate = std::make_shared<ExtensionDelegate>();
  delegate->setIsMenuOpen(c.menuOpen);

  delegate->handleiOSMessagesforwatchwithdictionary(c.message);

  const auto events = recorder.events();
  // This has to be an ASSERT: the loop indexes both lists by the same i and would run past the end
  // of the shorter one.
  ASSERT_EQ(events.size(), c.events.size()) << ::testing::PrintToString(recorder.names());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].name, c.events[i].name);
    // Compared inside EXPECT_TRUE, with describe() supplying the readable values for a failure.
    EXPECT_TRUE(events[i].object == c.events[i].object)
        << "expected " << describe(c.events[i].object) << "\ngot " << describe(events[i].object);
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, DispatchTest, ::testing::ValuesIn(dispatchCases()));

TEST(Dispatch, LoginReplacesAllSevenValuesAbsentOnesIncluded) {
  auto delegate = std::make_shared<ExtensionDelegate>();
  // These five values start out different from what an empty login leaves, so each check below
  // proves a replacement and not a default.
  delegate->setSettingsdict(PlistDictionary::make({{"CanActivateSegment", "1"}}));
  delegate->setGoogle_api_key("old-key");
  delegate->setApp_language("de");
  delegate->setIsMealStarted(true);
  delegate->setIsAllButtonsDisabled(true);
  auto employee = PlistDictionary::makeEditable({{"IsClockedIn", "YES"}});

  // Only two of the seven values are in the message: "no" reads as false, and the five absent ones
  // must be cleared, not kept from before.
  delegate->handleiOSMessagesforwatchwithdictionary(
      PlistDictionary::make({{"EmployeeObj", employee}, {"isAllButtonsDisabled", "no"}}));

  EXPECT_TRUE(delegate->isLogin());
  // Pointers are compared, so an equal copy of the record would fail.
  EXPECT_EQ(delegate->empdict(), employee) << "the record is stored, not a copy";
  EXPECT_EQ(delegate->settingsdict(), nullptr);
  EXPECT_TRUE(delegate->google_api_key().isAbsent());
  EXPECT_TRUE(delegate->app_language().isAbsent());
  EXPECT_FALSE(delegate->isMealStarted());
  EXPECT_FALSE(delegate->isAllButtonsDisabled());
}

TEST(Dispatch, LoginStoresEachValueByItsReading) {
  auto delegate = std::make_shared<ExtensionDelegate>();
  auto settings = PlistDictionary::make({{"CanActivateSegment", "2"}});

  // The flags arrive in different forms, the text "YES" and the number 1, and both must read as
  // true.
  delegate->handleiOSMessagesforwatchwithdictionary(
      PlistDictionary::make({{"EmployeeObj", PlistDictionary::make()},
                             {"SettingsObj", settings},
                             {"isMealStarted", "YES"},
                             {"isAllButtonsDisabled", 1},
                             {"google_api_key", 12345},
                             {"google_language", "fr"}}));

  EXPECT_NE(delegate->empdict(), nullptr) << "an empty employee record is still a record";
  EXPECT_EQ(delegate->settingsdict(), settings);
  EXPECT_TRUE(delegate->isMealStarted());
  EXPECT_TRUE(delegate->isAllButtonsDisabled());
  // The key was sent as a number and must stay one; converting it to the text "12345" would fail
  // here.
  EXPECT_TRUE(delegate->google_api_key() == PlistValue(12345)) << "kept as the phone sent it";
  EXPECT_TRUE(isText(delegate->app_language(), "fr"));
}

TEST(Dispatch, EmployeeRecordThatIsNotADictionaryIsLoggedAndKeptAsAbsent) {
  ScopedLogCapture log;
  auto delegate = std::make_shared<ExtensionDelegate>();
  // An earlier record is set first, so the null below shows that the bad one replaced it rather
  // than being ignored.
  delegate->setEmpdict(PlistDictionary::make({{"IsClockedIn", "1"}}));

  delegate->handleiOSMessagesforwatchwithdictionary(
      PlistDictionary::make({{"EmployeeObj", "E100"}, {"isMealStarted", "1"}}));

  EXPECT_TRUE(delegate->isLogin());
  EXPECT_EQ(delegate->empdict(), nullptr);
  EXPECT_TRUE(delegate->isMealStarted()) << "the rest of the login is still applied";
  EXPECT_TRUE(log.sink().contains("EmployeeObj"));
}

TEST(Dispatch, ResetClearsOnlyTheEmployeeRecordAndLogin) {
  auto delegate = std::make_shared<ExtensionDelegate>();
  // A full login first, so that the reset has something to clear and something to leave alone.
  delegate->handleiOSMessagesforwatchwithdictionary(
      PlistDictionary::make({{"EmployeeObj", PlistDictionary::make()},
                             {"SettingsObj", PlistDictionary::make()},
                             {"isMealStarted", "1"},
                             {"isAllButtonsDisabled", "1"},
                             {"google_api_key", "k"}}));

  // "jumptohome" as a command is a reset; the same word as an alert's action only shows the alert.
  delegate->handleiOSMessagesforwatchwithdictionary(
      PlistDictionary::make({{"Method", "jumptohome"}}));

  EXPECT_FALSE(delegate->isLogin());
  EXPECT_EQ(delegate->empdict(), nullptr);
  EXPECT_NE(delegate->settingsdict(), nullptr);
  EXPECT_TRUE(delegate->isMealStarted());
  EXPECT_TRUE(delegate->isAllButtonsDisabled());
  EXPECT_TRUE(isText(delegate->google_api_key(), "k"));
}

TEST(Dispatch, MealStateChangesOnlyTheMealFlag) {
  auto delegate = std::make_shared<ExtensionDelegate>();
  delegate->setIsLogin(true);
  // Starts as true, so the text "false" must really clear it; reading text as true because it is
  // not empty would fail.
  delegate->setIsMealStarted(true);

  delegate->handleiOSMessagesforwatchwithdictionary(
      PlistDictionary::make({{"isMealStarted", "false"}, {"EmployeeObjX", "x"}}));

  EXPECT_FALSE(delegate->isMealStarted());
  EXPECT_TRUE(delegate->isLogin());
}

TEST(Dispatch, AMissingMessageChangesNothing) {
  EventRecorder recorder(allEventNames());
  auto delegate = std::make_shared<ExtensionDelegate>();
  // With the menu open, a login or meal message would post "reloadmenu", so the empty recorder
  // shows that a null message matched neither.
  delegate->setIsMenuOpen(true);
  delegate->handleiOSMessagesforwatchwithdictionary(nullptr);
  EXPECT_TRUE(recorder.events().empty());
  EXPECT_FALSE(delegate->isLogin());
}

}  // namespace
}  // namespace kestrava
