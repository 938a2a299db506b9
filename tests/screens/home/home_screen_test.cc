// The home screen end to end: the configuration handshake and its replies, the started task
// and its rows, activations, row taps, the menu button, messages and the busy state.
#include "screens/home/home_screen.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/event_center.h"
#include "core/readings.h"
#include "tests/screens/home/home_watch.h"

namespace kestrava {
namespace {

using test_support::employee;
using test_support::HomeWatch;
using test_support::loginConfig;
using test_support::menuAction;
using test_support::order;
using test_support::startedTasks;
using test_support::text;

const PlistDictionaryPtr kGetConfig = PlistDictionary::make({{"GetConfig", "getdata"}});
const PlistDictionaryPtr kGetStartedTask = menuAction("GetStartedTask");

// A null request counts as no match and is not dereferenced. Contents are compared, since
// comparing the pointers would ask for the very same object.
bool isRequest(const PlistDictionaryPtr& request, const PlistDictionaryPtr& expected) {
  return request && *request == *expected;
}

std::size_t countRequests(const std::vector<PlistDictionaryPtr>& requests,
                          const PlistDictionaryPtr& expected) {
  std::size_t n = 0;
  for (const auto& r : requests) n += isRequest(r, expected) ? 1 : 0;
  return n;
}

class HomeScreen : public HomeWatch {};

TEST_F(HomeScreen, StartUpWhileLoggedInRequestsTheStartedTaskOpensTheMenuAndShowsTheTaskUnderIt) {
  start();
  // newRequests takes what was sent since its last call, while requests keeps the history, so this
  // call also clears the way for the next check.
  ASSERT_EQ(newRequests().size(), 1u);
  EXPECT_TRUE(isRequest(requests().at(0), kGetConfig));
  EXPECT_TRUE(state_->hasappstarted());
  EXPECT_TRUE(home()->isFirstLoad());
  EXPECT_TRUE(snap().stack.at(0).busy) << "the handshake shows the busy state";

  // On the first load the login reply stores the values and asks for the started task but leaves
  // the menu closed; the reply to that second request opens it.
  reply(loginConfig());
  EXPECT_TRUE(state_->isLogin());
  ASSERT_NE(state_->empdict(), nullptr);
  EXPECT_TRUE(isText(state_->empdict()->get("EmployeeNo"), "E-7"));
  EXPECT_TRUE(isText(state_->settingsdict()->get("CanActivateSegment"), "1"));
  EXPECT_FALSE(state_->isMealStarted());
  EXPECT_TRUE(isText(state_->google_api_key(), "key-1"));
  EXPECT_TRUE(isText(state_->app_language(), "en"));
  auto sent = newRequests();
  ASSERT_EQ(sent.size(), 1u) << test_support::describeRequests(sent);
  EXPECT_TRUE(isRequest(sent[0], kGetStartedTask));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  EXPECT_TRUE(snap().stack.at(0).busy) << "the started-task request shows the busy state";

  // An empty reply is enough to open the menu: the task itself comes later as a message of its
  // own, not in this reply.
  reply(PlistDictionary::make());
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  EXPECT_FALSE(snap().stack.at(0).busy);

  phoneSends(startedTasks({order("SO-1", "2")}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  EXPECT_TRUE(homeObject("DataLabel").hidden);
  EXPECT_FALSE(homeObject("orderTable").hidden);
  const auto rows = homeRows();
  ASSERT_EQ(rows.size(), 1u);
  // A row is one text of four runs: the start in white, a separator with no colour of its own, the
  // end in red, and a last run whose leading line break puts job, model and place below the times.
  EXPECT_EQ(rows[0], (StyledText{{"15-Mar-2024 | 14:05", 13, palette::kWhite},
                                 {" To ", 13, std::nullopt},
                                 {"15-Mar-2024 | 16:30", 13, Color{220, 0, 0}},
                                 {"\nPump overhaul\nXR-200\nTulsa, OK", 12, palette::kWhite}}));
  const auto table = homeObject("orderTable");
  EXPECT_EQ(table.rows.at(0).rowType, "AssignedOrderRowController");
  ASSERT_NE(table.rows.at(0).object("ActionBackground"), nullptr);
  EXPECT_EQ(table.rows.at(0).object("ActionBackground")->backgroundColor,
            std::optional<Color>(Color{252, 170, 21}));
  EXPECT_TRUE(home()->canDisplayDetails());
}

// ---- Handshake replies ----

struct HandshakeCase {
  // Becomes the last part of the test's name through the generator below, so it has to be unique
  // and made of letters, digits or underscores.
  const char* name;
  // reply to "GetConfig", or nothing for a failed send
  PlistDictionaryPtr reply;
  // the message shown, or empty when the no-internet alert is expected instead
  std::string message;
};

class HandshakeReply : public HomeWatch, public ::testing::WithParamInterface<HandshakeCase> {};

// Each case answers the handshake with something other than a usable login, so login and employee
// must stay unchanged and no further request may follow. The cases differ in what is shown: an
// alert or a text on Home.
TEST_P(HandshakeReply, ShowsItsOutcomeAndLeavesTheStateAsItWas) {
  const HandshakeCase& c = GetParam();
  start();
  // An earlier login, which these replies must not touch.
  auto earlier = employee("true");
  // The same pointer is compared after the reply, so storing even an equal copy would fail the
  // test.
  state_->setEmpdict(earlier);
  state_->setIsLogin(true);
  newRequests();
  if (c.reply) {
    reply(c.reply);
  } else {
    fail();
  }
  EXPECT_FALSE(snap().stack.at(0).busy) << "the answer clears the busy state";
  EXPECT_EQ(state_->empdict(), earlier);
  EXPECT_TRUE(state_->isLogin());
  EXPECT_TRUE(newRequests().empty()) << "no started-task request";
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  // An empty message selects the alert branch. Otherwise message is a key looked up by text(), and
  // no alert may appear beside the text on Home.
  if (c.message.empty()) {
    const auto alert = snap().alert;
    ASSERT_TRUE(alert.has_value());
    EXPECT_EQ(alert->title, text("ATNoInternet"));
    EXPECT_EQ(alert->message, text("AMNoInternet"));
    EXPECT_EQ(alert->buttons, (std::vector<std::string>{"OK"}));
  } else {
    EXPECT_FALSE(snap().alert.has_value());
    expectHomeMessage(text(c.message));
    EXPECT_FALSE(home()->canDisplayDetails());
  }
}

// Changes a copy, so the base stays as it was. A key already in the base gets the new value, which
// the LoggedOut case relies on for isLoggedIn.
PlistDictionaryPtr withKey(PlistDictionaryPtr base, std::string key, PlistValue value) {
  auto copy = base->mutableCopy();
  copy->set(key, std::move(value));
  return copy;
}

// NoInternetWithSettings carries a full login, so it shows that the no-internet key wins over the
// rest. LoggedOut and NotConfigured separate a phone that answers No from one that sends no
// settings, and a null reply stands for a failed send.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandshakeReply,
    ::testing::Values(
        HandshakeCase{"NoInternet", PlistDictionary::make({{"NoInternetTitle", "x"}}), ""},
        HandshakeCase{"NoInternetWithSettings",
                      withKey(loginConfig(), "NoInternetTitle", "No internet"), ""},
        HandshakeCase{"LoggedOut", withKey(loginConfig(), "isLoggedIn", "No"), "WatchLogoutMsg"},
        HandshakeCase{"NotConfigured", PlistDictionary::make({{"EmployeeObj", employee("1")}}),
                      "WatchMsg"},
        HandshakeCase{"SendFailed", nullptr, "WatchMsg"}),
    [](const ::testing::TestParamInfo<HandshakeCase>& param) { return param.param.name; });

TEST_F(HomeScreen, ALoginReplyReadAsTrueStoresEveryValueEvenAbsentOnes) {
  start();
  // The reply below brings no key, so this stored one has to become absent and not survive from
  // before. The texts "1" and "yes" in that reply both read as true.
  state_->setGoogle_api_key("old-key");
  reply(PlistDictionary::make({{"SettingsObj", test_support::settings()},
                               {"isLoggedIn", "1"},
                               {"isAllButtonsDisabled", "yes"}}));
  EXPECT_TRUE(state_->isLogin());
  EXPECT_EQ(state_->empdict(), nullptr);
  EXPECT_TRUE(state_->isAllButtonsDisabled());
  EXPECT_TRUE(state_->google_api_key().isAbsent());
  // Logged in needs an employee record too: the started task is still asked for on first load.
  EXPECT_EQ(countRequests(newRequests(), kGetStartedTask), 1u);
}

TEST_F(HomeScreen, StartedTaskReplyWithoutInternetShowsTheNoInternetText) {
  start();
  reply(loginConfig());
  // This answers the started-task request, not the handshake. Here the no-internet text goes on
  // Home, where the handshake raises an alert, and the menu stays closed.
  reply(PlistDictionary::make({{"NoInternetTitle", "x"}}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  expectHomeMessage(text("AMNoInternet"));
  EXPECT_FALSE(snap().stack.at(0).busy);
}

TEST_F(HomeScreen, AFailedStartedTaskRequestStopsListeningForTheStartedTask) {
  start();
  reply(loginConfig());
  // The failure removes the listener, so a list that arrives afterwards finds Home no longer
  // registered and leaves the rows empty.
  fail();
  EXPECT_FALSE(snap().stack.at(0).busy);
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  EXPECT_EQ(EventCenter::defaultCenter().registrationCount(home(), "DisplayStartedTask"), 0u);
  phoneSends(startedTasks({order("SO-1", "2")}));
  EXPECT_TRUE(homeRows().empty());
}

TEST_F(HomeScreen, AnUnreachablePhoneGetsTheStartAppAlertInsteadOfTheStartedTaskRequest) {
  start();
  // The phone is answered directly because the test has to stop between the reply and the
  // main-thread work it queues; the phone is made unreachable in that gap.
  ASSERT_TRUE(phone_->replyToOldest(loginConfig()));
  session_->flush();  // the reply is handled; the started-task request waits for the main thread
  phone_->setReachable(false);
  queue_->runUntilIdle();
  // Reachable again before the last settle, so a request that was merely postponed would show up
  // in the count, which runs over the whole history.
  phone_->setReachable(true);
  settle();
  EXPECT_EQ(countRequests(requests(), kGetStartedTask), 0u);
  EXPECT_EQ(EventCenter::defaultCenter().registrationCount(home(), "DisplayStartedTask"), 0u);
  const auto alert = snap().alert;
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, "Warning");
  EXPECT_EQ(alert->message, text("WatchMsg"));
}

// ---- Activations ----

TEST_F(HomeScreen, ActivationsBeforeTheFirstMenuTapSendNothingAndAfterItRefreshTheStartedTask) {
  startLoggedIn();
  phoneSends(startedTasks({order("SO-1", "2")}));
  ASSERT_TRUE(host_->goBack().ok());
  settle();
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  EXPECT_TRUE(newRequests().empty()) << "first load: the handshake made the only request";
  EXPECT_EQ(homeRows().size(), 1u);

  // The first menu tap ends the first load. Until then a return to Home sends nothing; afterwards
  // it clears the rows and asks the phone again.
  ASSERT_TRUE(host_->tapButton("Menubutton").ok());
  settle();
  EXPECT_FALSE(home()->isFirstLoad());
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  EXPECT_TRUE(newRequests().empty()) << "logged in: the menu opens without asking the phone";

  ASSERT_TRUE(host_->goBack().ok());
  settle();
  EXPECT_TRUE(homeRows().empty()) << "the rows are cleared while the phone is asked again";
  auto sent = newRequests();
  ASSERT_EQ(sent.size(), 1u) << test_support::describeRequests(sent);
  EXPECT_TRUE(isRequest(sent[0], kGetStartedTask));
  EXPECT_TRUE(snap().stack.at(0).busy);
  EXPECT_EQ(snap().stack.at(0).object("Menubutton")->backgroundColor,
            std::optional<Color>(palette::kRed));
  reply(PlistDictionary::make());
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}))
      << "Back from the menu returns to it once the phone answers";
}

TEST_F(HomeScreen, APendingNotificationSuppressesTheActivationRefresh) {
  startLoggedIn();
  ASSERT_TRUE(host_->goBack().ok());
  // Ends the first load; without this tap the return to Home would send nothing anyway and the
  // flag would prove nothing.
  ASSERT_TRUE(host_->tapButton("Menubutton").ok());
  settle();
  state_->setIsNotificationReceived(true);
  ASSERT_TRUE(host_->goBack().ok());
  settle();
  EXPECT_TRUE(newRequests().empty());
}

TEST_F(HomeScreen, TheMenuButtonWhileLoggedOutRepeatsTheHandshakeAndALoginOpensTheMenu) {
  start();
  reply(withKey(loginConfig(), "isLoggedIn", "No"));
  newRequests();
  // Both flags are raised so that the tap has something to clear; starting from false, the checks
  // below would hold without any clearing.
  state_->setIsStartedTaskClicked(true);
  state_->setIsNotificationReceived(true);
  ASSERT_TRUE(host_->tapButton("Menubutton").ok());
  settle();
  EXPECT_FALSE(state_->isStartedTaskClicked());
  EXPECT_FALSE(state_->isNotificationReceived());
  auto sent = newRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(isRequest(sent[0], kGetConfig));
  // The login reply opens the menu itself here, since the tap has ended the first load. On the
  // first load the started-task reply does that.
  reply(loginConfig());
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  EXPECT_TRUE(newRequests().empty()) << "not the first load: no started-task request";
}

TEST_F(HomeScreen, RestartWatchRepeatsTheHandshakeWithOneRegistration) {
  startLoggedIn();
  phoneSends(PlistDictionary::make({{"Method", "RestartWatch"}}));
  phoneSends(PlistDictionary::make({{"Method", "RestartWatch"}}));
  // Two restarts give two handshakes. If the listener added itself again on each message, the
  // second restart would run it twice and the count would be 3.
  EXPECT_EQ(countRequests(newRequests(), kGetConfig), 2u);
  EXPECT_EQ(EventCenter::defaultCenter().registrationCount(home(), "RestartWatch"), 1u);
}

TEST_F(HomeScreen, AMenuAlreadyInViewIsNotOpenedASecondTime) {
  // The menu is open already, and both routes that open it are tried: the started-task reply on
  // the first load, then the login reply after a menu tap.
  startLoggedIn();
  phoneSends(PlistDictionary::make({{"Method", "RestartWatch"}}));
  reply(loginConfig());            // first load still: the started task is asked for
  reply(PlistDictionary::make());  // whose reply opens the menu
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));

  ASSERT_TRUE(host_->goBack().ok());
  ASSERT_TRUE(host_->tapButton("Menubutton").ok());
  settle();
  newRequests();
  phoneSends(PlistDictionary::make({{"Method", "RestartWatch"}}));
  reply(loginConfig());  // after the first menu tap the login reply opens the menu itself
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
}

TEST_F(HomeScreen, PhoneRestartsWithTheOrdersListOpenLeaveTheScreensAsTheyAre) {
  const std::vector<std::string> ordersOpen{"Home", "Kestrava", "AssignedOrders"};
  startLoggedIn();
  ASSERT_TRUE(host_->tapButton("menubutton3").ok());
  settle();
  ASSERT_EQ(screens(), ordersOpen);
  // Answered first so that the next reply goes to the handshake and not to this waiting request.
  reply(PlistDictionary::make());  // the list's page request
  // First load still: each login reply asks for the started task, whose reply opens the menu.
  for (int i = 0; i < 3; ++i) {
    phoneSends(PlistDictionary::make({{"Method", "RestartWatch"}}));
    reply(loginConfig());
    reply(PlistDictionary::make());
    EXPECT_EQ(screens(), ordersOpen) << "restart " << i + 1;
  }

  // After the first menu tap the login reply opens the menu itself.
  ASSERT_TRUE(host_->goBack().ok());
  ASSERT_TRUE(host_->goBack().ok());
  settle();
  ASSERT_TRUE(host_->tapButton("Menubutton").ok());
  ASSERT_TRUE(host_->tapButton("menubutton3").ok());
  settle();
  ASSERT_EQ(screens(), ordersOpen);
  reply(PlistDictionary::make());  // the list's page request
  for (int i = 0; i < 3; ++i) {
    phoneSends(PlistDictionary::make({{"Method", "RestartWatch"}}));
    reply(loginConfig());
    EXPECT_EQ(screens(), ordersOpen) << "restart " << i + 1;
  }
  // Three restarts in each of the two loops give 6; the handshake made by startLoggedIn is not
  // among them.
  EXPECT_EQ(countRequests(newRequests(), kGetConfig), 6u);

  // Back home, the next restart opens the menu on top of it again.
  ASSERT_TRUE(host_->goBack().ok());
  // The first load is over by now, so unlike the earlier two steps back, this return to Home sends
  // a request that has to be answered.
  ASSERT_TRUE(host_->goBack().ok());
  settle();
  reply(PlistDictionary::make());  // the activation's started-task request opens the menu
  ASSERT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  ASSERT_TRUE(host_->goBack().ok());
  settle();
  phoneSends(PlistDictionary::make({{"Method", "RestartWatch"}}));
  reply(loginConfig());
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
}

// ---- Message or list ----

TEST_F(HomeScreen, AMessageWinsOverRecordsAndKeepsTheCachedLists) {
  startLoggedIn();
  phoneSends(startedTasks({order("SO-1", "2")}));
  const auto cached = state_->soarray();
  const auto shown = home()->ordersarray();

  // The message comes with two usable records, so it has to win over them and not just fill in for
  // a missing list. The pointers saved above show that neither list was rebuilt.
  auto both = startedTasks({order("SO-9", "1"), order("SO-9", "2")})->mutableCopy();
  both->set("GetStartedTaskMsg", "No task in progress");
  phoneSends(both);
  expectHomeMessage("No task in progress");
  EXPECT_EQ(state_->soarray(), cached);
  EXPECT_EQ(home()->ordersarray(), shown);
  EXPECT_FALSE(home()->canDisplayDetails());

  // An empty message does not count as one.
  auto emptyMessage = startedTasks({order("SO-3", "1")})->mutableCopy();
  emptyMessage->set("GetStartedTaskMsg", "");
  phoneSends(emptyMessage);
  EXPECT_TRUE(homeObject("DataLabel").hidden);
  EXPECT_FALSE(homeObject("orderTable").hidden);
  EXPECT_EQ(homeRows().size(), 1u);
}

TEST_F(HomeScreen, TwoRecordsGiveTwoRowsAndSoarrayCopiesMarkedStarted) {
  startLoggedIn();
  auto first = order("SO-1", "1", "Accepted");
  auto second = order("SO-2", "4", "Stopped");
  phoneSends(startedTasks({first, second}));
  EXPECT_EQ(homeRows().size(), 2u);

  // Two lists hold the same orders: soarray has editable copies marked as started, ordersarray the
  // records as they came. Writing the mark to a shared record would turn the shown Action from
  // Accepted into Started.
  const auto cached = state_->soarray();
  ASSERT_NE(cached, nullptr);
  ASSERT_EQ(cached->size(), 2u);
  EXPECT_TRUE(cached->isEditable());
  const PlistDictionaryPtr originals[] = {first, second};
  for (std::size_t i = 0; i < 2; ++i) {
    auto copy = cached->at(i).dictionary();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, originals[i]) << "a copy, not the record itself";
    EXPECT_TRUE(copy->isEditable());
    EXPECT_TRUE(isText(copy->get("Action"), "Started"));
    EXPECT_TRUE(isText(copy->get("IsSegmentStarted"), "true"));
    EXPECT_EQ(copy->get("ServiceOrderNo"), originals[i]->get("ServiceOrderNo"));
  }
  ASSERT_EQ(home()->ordersarray()->size(), 2u);
  EXPECT_EQ(home()->ordersarray()->at(0).dictionary(), first);
  EXPECT_TRUE(isText(first->get("Action"), "Accepted")) << "the shown records keep their Action";
  EXPECT_TRUE(isText(second->get("Action"), "Stopped"));
}

TEST_F(HomeScreen, BlankOrUnreadableValuesShowAsNAWithTheLinesInPlace) {
  startLoggedIn();
  // The start has a date but no time, the description is just blanks, and the end and the place
  // are absent. The tab in the model name becomes a space.
  auto record = PlistDictionary::make({{"EstimatedStartTimeString", "2024-03-15"},
                                       {"JobDescription", "   "},
                                       {"ModelDescription", "Model\tX"}});
  phoneSends(startedTasks({record, "not a record"}));
  const auto rows = homeRows();
  ASSERT_EQ(rows.size(), 1u) << "an item that is not a record is left out";
  // N/A takes the place of each value that cannot be shown, so the last run keeps its line breaks
  // and comma: job, model, then "N/A, N/A" for the place.
  EXPECT_EQ(rows[0], (StyledText{{"N/A", 13, palette::kWhite},
                                 {" To ", 13, std::nullopt},
                                 {"N/A", 13, palette::kEndTimeRed},
                                 {"\nN/A\nModel X\nN/A, N/A", 12, palette::kWhite}}));
}

TEST_F(HomeScreen, AnEmptyListShowsNoRowsAndOpensNothing) {
  startLoggedIn();
  // With this flag set a list opens its first row; an empty one has no row to open, and the cache
  // becomes an empty array instead of null.
  state_->setIsStartedTaskClicked(true);
  phoneSends(startedTasks({}));
  EXPECT_TRUE(homeRows().empty());
  EXPECT_FALSE(homeObject("orderTable").hidden);
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  ASSERT_NE(state_->soarray(), nullptr);
  EXPECT_TRUE(state_->soarray()->empty());
}

// ---- Row taps ----

TEST_F(HomeScreen, ARowTapOpensTheDetailsOfItsRecord) {
  startLoggedIn();
  auto second = order("SO-2", "4");
  phoneSends(startedTasks({order("SO-1", "1"), second}));
  ASSERT_TRUE(host_->goBack().ok());
  state_->setIsNotificationReceived(true);
  settle();
  // Rows count from 0, so 1 is SO-2; tapping the second row tells the row's own record from simply
  // the first one.
  ASSERT_TRUE(host_->tapTableRow("orderTable", 1).ok());
  settle();
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "AssignedOrderDetails"}));
  EXPECT_TRUE(state_->isStartedTaskClicked());
  EXPECT_FALSE(state_->isNotificationReceived());
  auto details = host_->screenAs<test_support::DetailsStandIn>(1);
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->context.dictionary(), second) << "the row's own record is the context";
}

TEST_F(HomeScreen, WhileTheStartedTaskWasOpenedEachNewListReopensTheFirstRow) {
  startLoggedIn();
  auto first = order("SO-1", "1");
  phoneSends(startedTasks({first, order("SO-2", "1")}));
  ASSERT_TRUE(host_->goBack().ok());
  // The tap sets the started-task flag, and going back does not clear it; that is why the next
  // list opens a detail screen with no tap.
  ASSERT_TRUE(host_->tapTableRow("orderTable", 1).ok());
  settle();
  ASSERT_TRUE(host_->goBack().ok());
  settle();
  ASSERT_EQ(screens(), (std::vector<std::string>{"Home"}));

  phoneSends(startedTasks({first, order("SO-2", "1")}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "AssignedOrderDetails"}));

  // The menu button ends it.
  ASSERT_TRUE(host_->goBack().ok());
  ASSERT_TRUE(host_->tapButton("Menubutton").ok());
  settle();
  EXPECT_FALSE(state_->isStartedTaskClicked());
  phoneSends(startedTasks({first}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
}

TEST_F(HomeScreen, ARowTapWhileTheMessageIsShownDoesNothing) {
  startLoggedIn();
  phoneSends(startedTasks({order("SO-1", "1")}));
  phoneSends(PlistDictionary::make(
      {{"GetStartedTask", PlistArray::make()}, {"GetStartedTaskMsg", "Nothing started"}}));
  ASSERT_TRUE(host_->goBack().ok());
  settle();
  // The handler is called directly, so the test covers the handler and not whether the table can
  // be tapped. A message keeps the cached list, so row 0 still has a record behind it.
  onMain([&] { home()->tableDidSelectRowAtIndex(*home()->orderTable, 0); });
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  EXPECT_FALSE(state_->isStartedTaskClicked());
}

TEST_F(HomeScreen, TwoStartedTaskRequestsInFlightShowOneAnswerOnceAndOpenOneDetailScreen) {
  startLoggedIn();
  phoneSends(startedTasks({}));
  ASSERT_TRUE(host_->goBack().ok());
  ASSERT_TRUE(host_->tapButton("Menubutton").ok());
  ASSERT_TRUE(host_->goBack().ok());  // the activation refresh adds a second registration
  settle();
  ASSERT_EQ(countRequests(newRequests(), kGetStartedTask), 1u);
  // One registration is left from the earlier request and the refresh adds another, so 2 wait for
  // one answer.
  EXPECT_EQ(EventCenter::defaultCenter().registrationCount(home(), "DisplayStartedTask"), 2u);
  // Set so that the answer opens a detail screen; with two listeners on one event, a doubled
  // opening would show as a third screen on the stack.
  state_->setIsStartedTaskClicked(true);
  phoneSends(startedTasks({order("SO-1", "1")}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "AssignedOrderDetails"}));
  EXPECT_EQ(EventCenter::defaultCenter().registrationCount(home(), "DisplayStartedTask"), 1u);
}

// ---- Messages ----

TEST_F(HomeScreen, APhoneResetShowsItsMessageBackHome) {
  startLoggedIn();
  // The reset closes the menu so that its text on Home is in view, and the message listener stays
  // registered for the next one.
  phoneSends(PlistDictionary::make({{"Method", "resetwatch"}, {"Msg", "Signed out on the phone"}}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  expectHomeMessage("Signed out on the phone");
  EXPECT_EQ(EventCenter::defaultCenter().registrationCount(home(), "DisplayMessage"), 1u);
}

TEST_F(HomeScreen, AMessageEventWithoutATextChangesNothing) {
  startLoggedIn();
  phoneSends(startedTasks({order("SO-1", "1")}));
  // Three objects without a usable text: nothing at all, an empty Msg, and a Msg that is the
  // number 7. Each is ignored, so the task on screen stays.
  for (PlistValue object : {PlistValue(), PlistValue(PlistDictionary::make({{"Msg", ""}})),
                            PlistValue(PlistDictionary::make({{"Msg", 7}}))}) {
    EventCenter::defaultCenter().postNotificationName("DisplayMessage", object);
    settle();
    EXPECT_TRUE(homeObject("DataLabel").hidden);
    EXPECT_EQ(homeRows().size(), 1u);
  }
}

TEST_F(HomeScreen, TheDetailScreensMessageIsShownUnderIt) {
  startLoggedIn();
  // Posted straight to the event center, with no phone message involved. Home changes its label
  // although the menu covers it and, unlike a phone reset, leaves that menu open.
  EventCenter::defaultCenter().postNotificationName(
      "DisplayMessage", PlistDictionary::make({{"Msg", text("NoStartedTaskMessage")}}));
  settle();
  expectHomeMessage(text("NoStartedTaskMessage"));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
}

}  // namespace
}  // namespace kestrava
