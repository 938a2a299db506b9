// The menu screen end to end: colours and titles following the phone, the time-keeping buttons,
// the phone's confirmations and their answers, and the way back to the started task.
#include "screens/home/menu_screen.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/event_center.h"
#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "tests/screens/home/home_watch.h"

namespace kestrava {
namespace {

using test_support::employee;
using test_support::HomeWatch;
using test_support::loginConfig;
using test_support::menuAction;
using test_support::text;

// Drives the watch with taps and phone messages and judges the result from snapshots, outgoing
// requests and the shared state object. After a login the home screen sits at stack index 0 and
// the menu at index 1, so button lookups go to index 1 and give null when there is no second
// screen. A raw host tap is followed by settle() before its effects are read, while newRequests()
// hands over the requests gathered since the last call. A snapshot is a fixed picture, so tests
// take a new one after a change.
const ObjectSnapshot* menuButton(const WatchSnapshot& s, std::string_view name) {
  return s.stack.size() > 1 ? s.stack[1].object(name) : nullptr;
}

// Keeps one entry per request, in order. A request without a text MenuAction is described in full
// instead of dropped, so a stray request makes the comparison fail and shows what it was.
std::vector<std::string> requestActions(const std::vector<PlistDictionaryPtr>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) {
    const PlistValue action = r->get("MenuAction");
    out.push_back(action.string() ? *action.string() : describe(r));
  }
  return out;
}

class MenuScreen : public HomeWatch {};

// The employee starts clocked out with no meal under way, which is why the plain titles are
// expected and not the "a" variants.
TEST_F(MenuScreen, ShowsItsFourColoursAndTheTitlesOfTheState) {
  startLoggedIn(loginConfig("false"));
  const auto s = snap();
  ASSERT_EQ(s.identifiers(), (std::vector<std::string>{"Home", "Kestrava"}));
  struct Expected {
    const char* name;
    Color color;
  };
  for (const auto& e :
       {Expected{"menubutton1", {109, 147, 70}}, Expected{"menubutton2", {237, 27, 36}},
        Expected{"menubutton3", {177, 212, 94}}, Expected{"menubutton4", {252, 170, 21}}}) {
    const auto* b = menuButton(s, e.name);
    // The assert guards the dereferences below, and also those after the loop, which read the same
    // snapshot.
    ASSERT_NE(b, nullptr) << e.name;
    // The expected colour is wrapped in an optional so that a button with no colour fails the
    // comparison instead of being dereferenced.
    EXPECT_EQ(b->backgroundColor, std::optional<Color>(e.color)) << e.name;
    EXPECT_TRUE(b->enabled) << e.name;
  }
  EXPECT_EQ(menuButton(s, "menubutton1")->title, text("Menuitem1"));
  EXPECT_EQ(menuButton(s, "menubutton2")->title, text("Menuitem2"));
  EXPECT_EQ(menuButton(s, "menubutton3")->title, text("Menuitem3")) << "from the layout";
  EXPECT_TRUE(state_->isMenuOpen());
}

// The name becomes part of the test's name, so it has to be unique and without spaces. The title
// is a key for text(), not the wording on the button, and isClockedIn goes into the employee
// record unconverted.
struct ClockCase {
  const char* name;
  PlistValue isClockedIn;
  const char* title;
  const char* request;
};

class MenuClock : public HomeWatch, public ::testing::WithParamInterface<ClockCase> {};

// Title and request must come from the same reading of isClockedIn. For the text "1" the button
// reads Menuitem1a and a tap sends ClockOut; for the number 0 it reads Menuitem1 and sends
// ClockIn.
TEST_P(MenuClock, TheFirstButtonFollowsIsClockedIn) {
  const ClockCase& c = GetParam();
  startLoggedIn(PlistDictionary::make({{"EmployeeObj", employee(c.isClockedIn)},
                                       {"SettingsObj", test_support::settings()},
                                       {"isLoggedIn", "true"}}));
  EXPECT_EQ(menuButton(snap(), "menubutton1")->title, text(c.title));
  ASSERT_TRUE(host_->tapButton("menubutton1").ok());
  settle();
  EXPECT_EQ(requestActions(newRequests()), (std::vector<std::string>{c.request}));
}

// True arrives as the text "true", the text "1" or a boolean. A missing value counts as clocked
// out, just like the text "false" and the number 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuClock,
    ::testing::Values(ClockCase{"TrueText", "true", "Menuitem1a", "ClockOut"},
                      ClockCase{"One", "1", "Menuitem1a", "ClockOut"},
                      ClockCase{"Boolean", true, "Menuitem1a", "ClockOut"},
                      ClockCase{"Absent", PlistValue(), "Menuitem1", "ClockIn"},
                      ClockCase{"FalseText", "false", "Menuitem1", "ClockIn"},
                      ClockCase{"Zero", 0, "Menuitem1", "ClockIn"}),
    [](const ::testing::TestParamInfo<ClockCase>& param) { return param.param.name; });

TEST_F(MenuScreen, TitlesFollowReloadmenuAfterAReplyAndAMealMessage) {
  startLoggedIn(loginConfig("false"));
  ASSERT_TRUE(host_->tapButton("menubutton1").ok());
  settle();
  ASSERT_EQ(requestActions(newRequests()), (std::vector<std::string>{"ClockIn"}));
  // The title changes through the employee record in the reply, not through the tap itself. The
  // meal flag is the text "false" here, which must not be taken as true for being a non-empty
  // string.
  reply(PlistDictionary::make({{"EmployeeObj", employee("true")},
                               {"SettingsObj", test_support::settings()},
                               {"isMealStarted", "false"}}));
  EXPECT_EQ(menuButton(snap(), "menubutton1")->title, text("Menuitem1a"));
  EXPECT_EQ(menuButton(snap(), "menubutton2")->title, text("Menuitem2"));

  // A message with nothing but the meal flag is enough to retitle the second button. The flag is
  // set as text and cleared as a boolean, so both forms have to be understood.
  phoneSends(PlistDictionary::make({{"isMealStarted", "true"}}));
  EXPECT_EQ(menuButton(snap(), "menubutton2")->title, text("Menuitem2a"));
  phoneSends(PlistDictionary::make({{"isMealStarted", false}}));
  EXPECT_EQ(menuButton(snap(), "menubutton2")->title, text("Menuitem2"));
}

TEST_F(MenuScreen, DisabledButtonsStayDisabledAtHalfOpacityUntilANewMenu) {
  auto config = loginConfig()->mutableCopy();
  config->set("isAllButtonsDisabled", "true");
  startLoggedIn(config);
  for (const char* name : {"menubutton1", "menubutton2"}) {
    EXPECT_FALSE(menuButton(snap(), name)->enabled) << name;
    EXPECT_DOUBLE_EQ(menuButton(snap(), name)->alpha, 0.5) << name;
  }
  // The flag covers the clock and meal buttons; the way back to the started task stays open.
  EXPECT_TRUE(menuButton(snap(), "menubutton4")->enabled);
  EXPECT_FALSE(host_->tapButton("menubutton1").ok()) << "a disabled button cannot be tapped";

  // The new login clears the flag in the state, yet the menu already on screen keeps its buttons
  // as they were.
  phoneSends(loginConfig());  // a login message that enables them again
  EXPECT_FALSE(state_->isAllButtonsDisabled());
  EXPECT_FALSE(menuButton(snap(), "menubutton1")->enabled);
  EXPECT_DOUBLE_EQ(menuButton(snap(), "menubutton1")->alpha, 0.5);

  // Leaving the menu and opening it again from the home screen builds a new one, which picks up
  // the cleared flag.
  ASSERT_TRUE(host_->goBack().ok());
  ASSERT_TRUE(host_->tapButton("Menubutton").ok());
  settle();
  EXPECT_TRUE(menuButton(snap(), "menubutton1")->enabled) << "a new menu starts enabled";
  EXPECT_DOUBLE_EQ(menuButton(snap(), "menubutton1")->alpha, 1.0);
}

TEST_F(MenuScreen, WithoutAnEmployeeRecordTheWatchGoesHomeLoggedOut) {
  startLoggedIn();
  // The record is removed while the menu is open, so it is the reload that finds it missing,
  // clears the login and menu flags and returns to the home screen.
  state_->setEmpdict(nullptr);
  EventCenter::defaultCenter().postNotificationName("reloadmenu");
  settle();
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  EXPECT_FALSE(state_->isLogin());
  EXPECT_FALSE(state_->isMenuOpen());
}

// ---- Confirmations ----

struct ConfirmCase {
  const char* name;
  // Copied into the phone's alert, where it decides which request the answer turns into.
  const char* serviceCall;
  std::size_t button;                 // 0 "Yes", 1 "No"
  std::vector<std::string> requests;  // MenuAction values sent
};

class MenuConfirmation : public HomeWatch, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(MenuConfirmation, TheAnswerSendsItsRequest) {
  const ConfirmCase& c = GetParam();
  startLoggedIn();
  phoneSends(PlistDictionary::make(
      {{"AlertMessages", PlistDictionary::make({{"Title", "Confirm"},
                                                {"Message", "Are you sure?"},
                                                {"Buttons", "2"},
                                                {"ServiceCall", c.serviceCall}})}}));
  const auto alert = snap().alert;
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, "Confirm");
  EXPECT_EQ(alert->buttons, (std::vector<std::string>{"Yes", "No"}));
  // The presenter is a stack index, and 1 is the menu.
  EXPECT_EQ(alert->presenter, 1u) << "the menu presents it";
  tapAlert(c.button);
  EXPECT_EQ(requestActions(newRequests()), c.requests);
  // Showing and answering an alert must leave exactly one registration: a second would handle the
  // next alert twice, and none would miss it.
  EXPECT_EQ(EventCenter::defaultCenter().registrationCount(menu(), "showAlertMenu"), 1u);
}

// "No" sends nothing for ClockOut and StartMeal, but for EndMeal it sends EndMealNoTask, so it
// can't be treated as a plain cancel there.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuConfirmation,
    ::testing::Values(ConfirmCase{"ClockOutYes", "ClockOut", 0, {"ClockOutYes"}},
                      ConfirmCase{"ClockOutNo", "ClockOut", 1, {}},
                      ConfirmCase{"StartMealYes", "StartMeal", 0, {"StartMealYes"}},
                      ConfirmCase{"StartMealNo", "StartMeal", 1, {}},
                      ConfirmCase{"EndMealYes", "EndMeal", 0, {"EndMealStartTask"}},
                      ConfirmCase{"EndMealNo", "EndMeal", 1, {"EndMealNoTask"}}),
    [](const ::testing::TestParamInfo<ConfirmCase>& param) { return param.param.name; });

TEST_F(MenuScreen, TheSecondButtonFollowsTheMealStateWhileClockedIn) {
  startLoggedIn(loginConfig("true"));
  ASSERT_TRUE(host_->tapButton("menubutton2").ok());
  settle();
  // The meal state is set by hand between the taps, with no reply from the phone, so the second
  // request depends on the state alone.
  state_->setIsMealStarted(true);
  ASSERT_TRUE(host_->tapButton("menubutton2").ok());
  settle();
  EXPECT_EQ(requestActions(newRequests()), (std::vector<std::string>{"StartMeal", "EndMeal"}));
}

TEST_F(MenuScreen, TheMealButtonWhileNotClockedInOnlyShowsTheClockInHint) {
  startLoggedIn(loginConfig("false"));
  for (bool mealStarted : {false, true}) {
    SCOPED_TRACE(mealStarted);
    state_->setIsMealStarted(mealStarted);
    ASSERT_TRUE(host_->tapButton("menubutton2").ok());
    settle();
    const auto alert = snap().alert;
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->title, text("ClockinHeader"));
    EXPECT_EQ(alert->message, text("MealMessage"));
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"OK"}));
    // Closing the hint comes before the request check, which shows that OK sends nothing either.
    // It also clears the screen for the second pass.
    tapAlert(0);
    EXPECT_TRUE(newRequests().empty());
    EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  }
}

TEST_F(MenuScreen, AnUnreachablePhoneStopsTheFirstButtonButNotTheSecond) {
  startLoggedIn(loginConfig("true"));
  phone_->setReachable(false);
  // The tap itself succeeds; it is the button's action that stops at the warning and sends
  // nothing.
  ASSERT_TRUE(host_->tapButton("menubutton1").ok());
  settle();
  const auto alert = snap().alert;
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, "Warning");
  EXPECT_EQ(alert->message, text("WatchMsg"));
  EXPECT_TRUE(newRequests().empty());
  tapAlert(0);

  // Capturing starts after the first button's part, so the logged code can come only from the
  // second button's request.
  ScopedLogCapture log;
  ASSERT_TRUE(host_->tapButton("menubutton2").ok());
  settle();
  EXPECT_FALSE(snap().alert.has_value()) << "no reachability check on the second button";
  EXPECT_TRUE(log.sink().contains("Code=7007")) << "sent, and failed by the session at once";
}

TEST_F(MenuScreen, TheFourthButtonGoesBackToTheStartedTask) {
  startLoggedIn();
  ASSERT_TRUE(host_->tapButton("menubutton4").ok());
  settle();
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  EXPECT_TRUE(state_->isStartedTaskClicked());
  EXPECT_FALSE(state_->isMenuOpen());
  // The menu has already closed when the tasks arrive, so the detail screen lands directly on top
  // of the home screen.
  phoneSends(test_support::startedTasks({test_support::order("SO-1", "1")}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "AssignedOrderDetails"}));
}

// The flag follows what is in view, not what is on the stack. It turns false while the orders list
// covers the menu, true when the list closes, and false again on the home screen.
TEST_F(MenuScreen, IsMenuOpenHoldsOnlyWhileTheMenuIsInView) {
  startLoggedIn();
  EXPECT_TRUE(state_->isMenuOpen());
  ASSERT_TRUE(host_->tapButton("menubutton3").ok());  // the layout's way to the orders list
  settle();
  EXPECT_FALSE(state_->isMenuOpen());
  ASSERT_TRUE(host_->goBack().ok());
  settle();
  EXPECT_TRUE(state_->isMenuOpen());
  ASSERT_TRUE(host_->goBack().ok());
  settle();
  EXPECT_FALSE(state_->isMenuOpen());
}

}  // namespace
}  // namespace kestrava
