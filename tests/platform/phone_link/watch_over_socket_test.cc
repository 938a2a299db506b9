// End to end over the phone link: the watch core (extension delegate, dispatch, event center,
// common request sender) on the socket session, the phone stand-in with its demo data on the
// listening peer.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "core/event_center.h"
#include "core/extension.h"
#include "core/main_queue.h"
#include "core/readings.h"
#include "core/request_sender.h"
#include "core/testing/manual_main_queue.h"
#include "core/watch_environment.h"
#include "sim/stand_ins/phone_data_set.h"
#include "sim/stand_ins/phone_stand_in.h"
#include "sim/stand_ins/watch_texts.h"
#include "tests/platform/phone_link/socket_link_fixture.h"
#include "tests/support/collector.h"

namespace kestrava::phone_link {
namespace {

using namespace std::chrono_literals;

// EventLog observes events on the default event center, as a screen would.
class EventLog : public std::enable_shared_from_this<EventLog> {
 public:
  void observe(const std::string& name) {
    EventCenter::defaultCenter().addObserver(weak_from_this(), name,
                                             [this](const Notification& n) { events_.add(n); });
  }
  std::optional<Notification> waitFor(const std::string& name) {
    std::optional<Notification> found;
    events_.eventually([&](const std::vector<Notification>& all) {
      for (const auto& n : all) {
        if (n.name == name) found = n;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  kestrava::test_support::Collector<Notification> events_;
};

class WatchOverSocket : public testing::Test {
 protected:
  void SetUp() override {
    auto data = sim::loadPhoneDataSet(sim::demoDataPath());
    ASSERT_TRUE(data.ok()) << data.message();
    demo_ = data.value();
    auto listening = SocketPhonePeer::listen(SocketPeerOptions{folder_.socketPath(), 5s, {}});
    ASSERT_TRUE(listening.ok()) << listening.message();
    peer_ = listening.value();
    phone_ =
        std::make_unique<sim::PhoneStandIn>(*peer_, data.value(), sim::makeFixedWatchTexts({}));

    mainEnvironment_.emplace(WatchEnvironment::Values{.mainQueue = mainQueue_});
    session_ =
        std::make_shared<SocketPhoneSession>(test_support::fastOptions(folder_.socketPath(), 20s));
    // The delegate in force now comes back at the end, in place of the one launched here.
    phoneEnvironment_.emplace(WatchEnvironment::Values{
        .session = session_, .delegate = WKExtension::sharedExtension().delegate()});
    delegate_ = launchExtension();
    ASSERT_TRUE(test_support::waitUntilQuiet(*session_, *peer_));
  }

  void TearDown() override {
    // The session and the phone end while the main queue is still this test's.
    phoneEnvironment_.reset();
    session_.reset();
    phone_.reset();
    peer_.reset();
    mainEnvironment_.reset();
  }

  // request sends as the screens' direct requests do and waits for the reply.
  PlistDictionaryPtr request(PlistDictionaryPtr message) {
    // One answer: the reply, or null after a failure.
    auto answers = std::make_shared<kestrava::test_support::Collector<PlistDictionaryPtr>>();
    PhoneSession::defaultSession()->sendMessage(
        std::move(message), [answers](PlistDictionaryPtr r) { answers->add(std::move(r)); },
        [answers](const PhoneError& e) {
          ADD_FAILURE() << e.describe();
          answers->add(nullptr);
        });
    if (!answers->eventuallyHolds(1)) return nullptr;
    return answers->items().front();
  }

  // Declared first and so destroyed last: the folder outlives the peer and the session that use
  // its socket path.
  test_support::TempFolder folder_;
  sim::PhoneDataSet demo_;
  std::shared_ptr<SocketPhonePeer> peer_;
  std::unique_ptr<sim::PhoneStandIn> phone_;
  std::shared_ptr<ManualMainQueue> mainQueue_ = std::make_shared<ManualMainQueue>();
  std::shared_ptr<SocketPhoneSession> session_;
  std::shared_ptr<ExtensionDelegate> delegate_;
  // Shared, because observe hands out a weak pointer to the log.
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();

 private:
  std::optional<WatchEnvironment> mainEnvironment_;
  std::optional<WatchEnvironment> phoneEnvironment_;
};

TEST_F(WatchOverSocket, GetsTheConfigurationTheLoginAndAPageOfOrdersAsEvents) {
  const auto configuration = request(PlistDictionary::make({{"GetConfig", "getdata"}}));
  ASSERT_TRUE(configuration);
  EXPECT_FALSE(hasKey(configuration, "NoInternetTitle"));
  ASSERT_TRUE(configuration->get("EmployeeObj").dictionary());
  // Compares the contents, not the pointers: the record that crossed the link is a different
  // object from the demo one.
  EXPECT_TRUE(*configuration->get("EmployeeObj").dictionary() == *demo_.employee);
  EXPECT_TRUE(*configuration->get("SettingsObj").dictionary() == *demo_.settings);

  // The login message is dispatched into the extension state on the delivery thread.
  EXPECT_FALSE(delegate_->isLogin());
  // The login is pushed without a request, so there is no reply to wait for; the quiet link tells
  // when the state can be read.
  phone_->sendLogin();
  ASSERT_TRUE(test_support::waitUntilQuiet(*session_, *peer_));
  EXPECT_TRUE(delegate_->isLogin());
  ASSERT_TRUE(delegate_->empdict());
  EXPECT_TRUE(*delegate_->empdict() == *demo_.employee);
  ASSERT_TRUE(delegate_->settingsdict());
  EXPECT_TRUE(*delegate_->settingsdict() == *demo_.settings);

  // A page request: the reply says little, the page comes as a phone message and an event.
  events_->observe("DisplayServiceOrders");
  const auto pageReply =
      request(PlistDictionary::make({{"ServiceCall", "GetServiceOrders"}, {"PageIndex", "1"}}));
  ASSERT_TRUE(pageReply);
  EXPECT_FALSE(hasKey(pageReply, "NoInternetTitle"));
  const auto page = events_->waitFor("DisplayServiceOrders");
  ASSERT_TRUE(page) << "no \"DisplayServiceOrders\" event";
  const auto orders = page->object.dictionary()->get("Orders").array();
  ASSERT_TRUE(orders);
  // The page is one slice of the data: it holds 20 orders, while TotalRecords in its first order
  // counts all the segments.
  ASSERT_EQ(orders->size(), 20u);
  const auto first = orders->at(0).dictionary();
  ASSERT_TRUE(first);
  EXPECT_EQ(integerReading(first->get("TotalRecords")),
            static_cast<std::int64_t>(demo_.segments.size()));
  EXPECT_EQ(first->get("ServiceOrderNo"), demo_.segments.front().record->get("ServiceOrderNo"));
}

TEST_F(WatchOverSocket, ACommonRequestRefreshesTheEmployeeRecordFromItsReply) {
  phone_->sendLogin();
  ASSERT_TRUE(test_support::waitUntilQuiet(*session_, *peer_));
  ASSERT_TRUE(delegate_->empdict());
  // Read before the request, since the reply is expected to change it. The test then asks for the
  // opposite state, so it works whichever state the demo data starts in.
  const bool wasClockedIn = boolReading(delegate_->empdict()->get("IsClockedIn"));

  // Clocking out is confirmed on the watch first; "ClockOutYes" is the confirmed request.
  sendMessagetoWatchappwithDict(
      PlistDictionary::make({{"MenuAction", wasClockedIn ? "ClockOutYes" : "ClockIn"}}), {});
  ASSERT_TRUE(test_support::waitUntilQuiet(*session_, *peer_));
  ASSERT_TRUE(delegate_->empdict());
  EXPECT_EQ(boolReading(delegate_->empdict()->get("IsClockedIn")), !wasClockedIn)
      << describe(delegate_->empdict());
}

}  // namespace
}  // namespace kestrava::phone_link
