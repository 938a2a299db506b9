// End to end over the phone link: the watch core (extension delegate, dispatch, event center,
// common request sender) on the socket session, the phone stand-in with its demo data on the
// listening peer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/event_center.h"
#include "core/extension.h"
#include "core/main_queue.h"
#include "core/readings.h"
#include "core/request_sender.h"
#include "core/testing/manual_main_queue.h"
#include "sim/stand_ins/phone_data_set.h"
#include "sim/stand_ins/phone_stand_in.h"
#include "sim/stand_ins/watch_texts.h"
#include "tests/platform/phone_link/socket_link_fixture.h"

namespace kestrava::phone_link {
namespace {

using namespace std::chrono_literals;

// EventLog observes events on the default event center, as a screen would.
class EventLog : public std::enable_shared_from_this<EventLog> {
 public:
  // Registers through weak_from_this, so the log must be owned by a shared_ptr. Only events posted
  // after this call are recorded, so call it before the step that causes the event. The callback
  // takes the lock because it may run on another thread than waitFor.
  void observe(const std::string& name) {
    EventCenter::defaultCenter().addObserver(weak_from_this(), name, [this](const Notification& n) {
      std::lock_guard lock(mu_);
      events_.push_back(n);
      changed_.notify_all();
    });
  }
  // Checks the events already recorded before it sleeps, so one that came before the call is found
  // at once. Returns nullopt after 20 seconds. Events stay in the log, so a second wait for the
  // same name returns without a new event.
  std::optional<Notification> waitFor(const std::string& name) {
    std::unique_lock lock(mu_);
    std::optional<Notification> found;
    changed_.wait_for(lock, 20s, [&] {
      for (const auto& n : events_) {
        // Keeps scanning after a match, so the latest event of that name wins.
        if (n.name == name) found = n;
      }
      return found.has_value();
    });
    return found;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<Notification> events_;
};

class WatchOverSocket : public testing::Test {
 protected:
  // The peer listens before the session is made, so the session has a socket to reach. The main
  // queue and the default session are replaced before launchExtension, so whatever the launch
  // looks up is the test's own.
  void SetUp() override {
    auto data = sim::loadPhoneDataSet(sim::demoDataPath());
    ASSERT_TRUE(data.ok()) << data.message();
    demo_ = data.value();
    auto listening = SocketPhonePeer::listen(SocketPeerOptions{folder_.socketPath(), 5s, {}});
    ASSERT_TRUE(listening.ok()) << listening.message();
    peer_ = listening.value();
    phone_ =
        std::make_unique<sim::PhoneStandIn>(*peer_, data.value(), sim::makeFixedWatchTexts({}));

    previousQueue_ = setMainQueue(mainQueue_);
    session_ =
        std::make_shared<SocketPhoneSession>(test_support::fastOptions(folder_.socketPath(), 20s));
    previousSession_ = PhoneSession::setDefaultSession(session_);
    previousDelegate_ = WKExtension::sharedExtension().delegate();
    delegate_ = launchExtension();
    // Lets the traffic of the launch settle, so that each test starts from an idle link.
    ASSERT_TRUE(test_support::waitUntilQuiet(*session_, *peer_));
  }

  void TearDown() override {
    WKExtension::sharedExtension().setDelegate(previousDelegate_);
    PhoneSession::setDefaultSession(previousSession_);
    session_.reset();
    phone_.reset();
    peer_.reset();
    setMainQueue(previousQueue_);
  }

  // request sends as the screens' direct requests do and waits for the reply.
  PlistDictionaryPtr request(PlistDictionaryPtr message) {
    // Both callbacks set finished, so a failed request ends the wait at once and gives a null
    // reply, which the callers check for.
    std::mutex mu;
    std::condition_variable done;
    PlistDictionaryPtr reply;
    bool finished = false;
    PhoneSession::defaultSession()->sendMessage(
        std::move(message),
        [&](PlistDictionaryPtr r) {
          std::lock_guard lock(mu);
          reply = r;
          finished = true;
          done.notify_all();
        },
        [&](const PhoneError& e) {
          ADD_FAILURE() << e.describe();
          std::lock_guard lock(mu);
          finished = true;
          done.notify_all();
        });
    std::unique_lock lock(mu);
    // The predicate also covers a reply that came before the wait began.
    done.wait_for(lock, 20s, [&] { return finished; });
    return reply;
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
  // What SetUp displaced, kept for TearDown.
  std::shared_ptr<MainQueue> previousQueue_;
  std::shared_ptr<PhoneSession> previousSession_;
  std::shared_ptr<ExtensionDelegate> previousDelegate_;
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
