// Push-notified orders on the home screen end to end: the alert while the app runs, the
// request on "View" or on an action of the system notification, and the order shown and opened.
#include <gtest/gtest.h>

#include "core/event_center.h"
#include "core/log.h"
#include "core/readings.h"
#include "core/testing/capturing_log_sink.h"
#include "screens/home/home_screen.h"
#include "tests/screens/home/home_watch.h"

namespace kestrava {
namespace {

using test_support::DetailsStandIn;
using test_support::HomeWatch;
using test_support::loginConfig;
using test_support::order;
using test_support::text;

// Builds an allocation push: the number 0 under ACT and the order in the PD record. The argument
// goes into both the alert text and SO, so a test can tell which push it sees: "SO-5" gives "Order
// SO-5 was allocated to you" and is later read back as ServiceOrderNo.
PlistDictionaryPtr allocation(const std::string& so) {
  return PlistDictionary::make(
      {{"aps", PlistDictionary::make({{"alert", "Order " + so + " was allocated to you"}})},
       {"ACT", 0},
       {"PD", PlistDictionary::make({{"EID", "E-7"},
                                     {"COM", "C1"},
                                     {"SC", "SC-3"},
                                     {"SO", so},
                                     {"SN", "1"},
                                     {"ST", "2024-03-15T14:00:00"},
                                     {"ET", "2024-03-15T16:00:00"}})}});
}

// A push that takes an order away has no PD record, and its ACT is the text "2" where allocation
// passes the number 0, so the tests feed in both kinds of value.
PlistDictionaryPtr deallocation() {
  return PlistDictionary::make(
      {{"aps", PlistDictionary::make({{"alert", "Order SO-4 was taken from you"}})}, {"ACT", "2"}});
}

// Keeps the order requests in the order they were sent, so a test can index them by push even when
// other requests were sent in between.
std::vector<PlistDictionaryPtr> orderRequests(const std::vector<PlistDictionaryPtr>& requests) {
  std::vector<PlistDictionaryPtr> out;
  for (const auto& r : requests) {
    if (hasKey(r, "getServiceOrder")) out.push_back(r);
  }
  return out;
}

class PushOrders : public HomeWatch {
 protected:
  // openOrdersList puts two screens on top of the home screen; the list's own page request is
  // forgotten.
  void openOrdersList() {
    ASSERT_TRUE(host_->tapButton("menubutton3").ok());
    settle();
    ASSERT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava", "AssignedOrders"}));
    newRequests();
  }
  void notify(const PlistDictionaryPtr& payload) {
    onMain([&] { state_->didReceiveRemoteNotification(payload); });
  }
  std::size_t registrations(std::string_view name) const {
    // Counting by observer and name shows whether a listener was used up (0), is still waiting (1)
    // or was added twice (2).
    return EventCenter::defaultCenter().registrationCount(home(), name);
  }
};

TEST_F(PushOrders, ViewOnAnAllocationBringsEveryScreenHomeRequestsTheOrderAndOpensIt) {
  startLoggedIn();
  // Two rows are cached first, so the single row checked after the push proves that the pushed
  // order replaces the list and is not appended to it.
  phoneSends(test_support::startedTasks({order("SO-1", "1"), order("SO-2", "1")}));
  openOrdersList();
  notify(allocation("SO-5"));
  const auto alert = snap().alert;
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, text("PushAllocation"));
  EXPECT_EQ(alert->message, "Order SO-5 was allocated to you");
  EXPECT_EQ(alert->buttons, (std::vector<std::string>{"View", "Dismiss"}));
  EXPECT_TRUE(newRequests().empty());

  // Index 0 is View, following the button order checked above. The tap takes the stack from three
  // screens down to Home and sends the request.
  tapAlert(0);
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  auto sent = newRequests();
  ASSERT_EQ(sent.size(), 1u) << test_support::describeRequests(sent);
  // The pointers are dereferenced to compare contents: the request must carry the whole push
  // record held by the state, not just the order number.
  EXPECT_EQ(*sent[0], *PlistDictionary::make({{"getServiceOrder", state_->pushdict()}}));
  EXPECT_TRUE(isText(state_->pushdict()->get("ServiceOrderNo"), "SO-5"));
  // The tap uses up the alert's handler, and the listener for the answer takes over; without it
  // the OrderObj message below would open nothing.
  EXPECT_EQ(registrations("PushNotificationHandler"), 0u);
  EXPECT_EQ(registrations("PushNotificationGetServiceOrder"), 1u);

  auto pushed = order("SO-5", "1", "Unactioned");
  phoneSends(PlistDictionary::make({{"OrderObj", pushed}}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "AssignedOrderDetails"}));
  // The detail screen receives the very record that arrived, compared by pointer, while the cached
  // entry checked below reads Started although the record came in as Unactioned.
  EXPECT_EQ(host_->screenAs<DetailsStandIn>(1)->context.dictionary(), pushed);
  EXPECT_EQ(homeRows().size(), 1u) << "the order is the only row";
  ASSERT_EQ(state_->soarray()->size(), 1u);
  EXPECT_TRUE(isText(state_->soarray()->at(0).dictionary()->get("Action"), "Started"));
  EXPECT_TRUE(home()->notificationdetails());
  EXPECT_TRUE(state_->isStartedTaskClicked());
  EXPECT_FALSE(state_->isNotificationReceived());
  EXPECT_EQ(registrations("PushNotificationGetServiceOrder"), 0u);

  // A second order message without a new request changes nothing.
  phoneSends(PlistDictionary::make({{"OrderObj", order("SO-6", "1")}}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "AssignedOrderDetails"}));

  // Back home the flag is cleared; the next started task replaces the pushed order.
  ASSERT_TRUE(host_->goBack().ok());
  settle();
  EXPECT_FALSE(home()->notificationdetails());
  // With this flag still set, a new list would open its first row by itself; once it is cleared,
  // the list just fills the rows.
  state_->setIsStartedTaskClicked(false);
  phoneSends(test_support::startedTasks({order("SO-1", "1"), order("SO-2", "1")}));
  EXPECT_EQ(homeRows().size(), 2u);
}

TEST_F(PushOrders, DismissOnlyClosesTheAlert) {
  startLoggedIn();
  notify(allocation("SO-5"));
  // Index 1 is Dismiss, which must leave the menu open and send nothing, where View would close
  // it.
  tapAlert(1);
  EXPECT_FALSE(snap().alert.has_value());
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  EXPECT_TRUE(newRequests().empty());
}

TEST_F(PushOrders, ADeallocationShowsOnlyOkAndRequestsNothing) {
  startLoggedIn();
  notify(deallocation());
  const auto alert = snap().alert;
  ASSERT_TRUE(alert.has_value());
  EXPECT_EQ(alert->title, text("PushDeallocation"));
  EXPECT_EQ(alert->buttons, (std::vector<std::string>{"OK"}));
  // Index 0 is OK here but View on an allocation, so the same index must not lead to a request.
  // The arrival listener stays registered for the next push.
  tapAlert(0);
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "Kestrava"}));
  EXPECT_TRUE(newRequests().empty());
  EXPECT_EQ(registrations("PushNotificationArrived"), 1u);
}

TEST_F(PushOrders, ViewOnTwoAlertsInARowSendsOneRequestPerAlert) {
  startLoggedIn();
  notify(allocation("SO-5"));
  tapAlert(0);
  notify(allocation("SO-6"));
  tapAlert(0);
  const auto sent = orderRequests(newRequests());
  ASSERT_EQ(sent.size(), 2u) << test_support::describeRequests(sent);
  // The first request still reads SO-5 after the second push has come in, so a later record must
  // not change a request already sent.
  EXPECT_TRUE(isText(sent[0]->get("getServiceOrder").dictionary()->get("ServiceOrderNo"), "SO-5"));
  EXPECT_TRUE(isText(sent[1]->get("getServiceOrder").dictionary()->get("ServiceOrderNo"), "SO-6"));
  EXPECT_EQ(registrations("PushNotificationArrived"), 1u);
}

TEST_F(PushOrders, AHandlerEventWithoutAnAlertOfTheHomeScreenDoesNothing) {
  startLoggedIn();
  EventCenter::defaultCenter().postNotificationName("PushNotificationHandler");
  settle();
  EXPECT_TRUE(newRequests().empty());
}

TEST_F(PushOrders, ABackgroundActionGoesHomeAndRequestsAtOnce) {
  startLoggedIn();
  openOrdersList();
  // The action itself counts as the user's choice: no alert comes up, and one call closes the
  // screens and sends the request.
  onMain([&] { state_->handleActionWithIdentifier("open", allocation("SO-8")); });
  EXPECT_FALSE(snap().alert.has_value());
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  const auto sent = orderRequests(newRequests());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(isText(sent[0]->get("getServiceOrder").dictionary()->get("ServiceOrderNo"), "SO-8"));
  EXPECT_EQ(registrations("PushNotificationArrivedinBackgroundMode"), 1u);
  phoneSends(PlistDictionary::make({{"OrderObj", order("SO-8", "1")}}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "AssignedOrderDetails"}));
}

TEST_F(PushOrders, ABackgroundActionWhileLoggedOutGoesHomeSendsNothingAndStaysReady) {
  start();
  reply(PlistDictionary::make({{"SettingsObj", test_support::settings()}, {"isLoggedIn", "No"}}));
  newRequests();
  onMain([&] { state_->handleActionWithIdentifier("open", allocation("SO-8")); });
  EXPECT_TRUE(newRequests().empty());
  // Being logged out holds back the request but not the listener, so an order the phone sends on
  // its own still opens.
  EXPECT_EQ(registrations("PushNotificationGetServiceOrder"), 1u);
  phoneSends(PlistDictionary::make({{"OrderObj", order("SO-8", "1")}}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home", "AssignedOrderDetails"}));
}

TEST_F(PushOrders, ViewWithoutAPushRecordSendsNothingAndStaysReady) {
  ScopedLogCapture log;
  startLoggedIn();
  notify(allocation("SO-5"));
  onMain([&] { state_->setPushdict(nullptr); });  // the record is gone by the time View is tapped
  tapAlert(0);
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  const auto sent = newRequests();
  EXPECT_TRUE(sent.empty()) << test_support::describeRequests(sent);
  EXPECT_TRUE(log.sink().contains("no push allocation record"));
  EXPECT_EQ(registrations("PushNotificationGetServiceOrder"), 1u) << "still ready for the order";
}

TEST_F(PushOrders, AnEmptyOrderResetsTheWatchAndShowsThePhonesMessage) {
  startLoggedIn();
  notify(allocation("SO-5"));
  tapAlert(0);
  // An OrderObj with no entries counts as no order: its Msg is shown on Home and no detail screen
  // opens. The listener survives, whereas a real order uses it up.
  phoneSends(PlistDictionary::make(
      {{"OrderObj", PlistDictionary::make()}, {"Msg", "The order is no longer yours"}}));
  EXPECT_EQ(screens(), (std::vector<std::string>{"Home"}));
  EXPECT_EQ(homeObject("DataLabel").runs,
            (StyledText{{"The order is no longer yours", 15, palette::kWhite}}));
  EXPECT_EQ(registrations("PushNotificationGetServiceOrder"), 1u) << "still ready for the order";
}

}  // namespace
}  // namespace kestrava
