// Thousands of phone messages dispatched on the delivery thread while the main thread reads the
// extension state, changes records in place, renews registrations and destroys screens.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/event_center.h"
#include "core/readings.h"
#include "tests/support/launched_extension.h"

namespace kestrava {
namespace {

using test_support::LaunchedExtension;

// A screen as the real ones behave: its handlers read the shared state on the delivery thread,
// and "ResetWatch" renews its own registration there.
class StressScreen : public std::enable_shared_from_this<StressScreen> {
 public:
  // The counter is held by reference and shared by the screens, so it has to outlive them; the
  // test declares it before its list of screens.
  explicit StressScreen(std::atomic<int>& handled) : handled_(handled) {}
  ~StressScreen() { alive_ = false; }

  // Removing before adding keeps repeated calls from piling up registrations. It cannot be called
  // from the constructor, because weak_from_this() is empty until a shared pointer owns the
  // screen. The handlers capture a bare this, and the weak pointer passed beside them is what ties
  // them to the screen's life.
  void observe() {
    auto& center = EventCenter::defaultCenter();
    std::weak_ptr<StressScreen> weak = weak_from_this();
    center.removeObserver(weak, "ResetWatch");
    center.addObserver(weak, "ResetWatch", [this](const Notification&) { resetwatch(); });
    for (const char* name : {"reloadmenu", "showAlertMenu", "showAlertAD", "DisplayServiceOrders",
                             "PushNotificationGetServiceOrder"}) {
      center.removeObserver(weak, name);
      center.addObserver(weak, name, [this](const Notification& n) { handle(n); });
    }
  }

 private:
  // Runs on the delivery thread and replaces the registration it was called from, while the main
  // thread may be in observe() for the same screen.
  void resetwatch() {
    check();
    auto& center = EventCenter::defaultCenter();
    std::weak_ptr<StressScreen> weak = weak_from_this();
    center.removeObserver(weak, "ResetWatch");
    center.addObserver(weak, "ResetWatch", [this](const Notification&) { resetwatch(); });
  }

  void handle(const Notification& n) {
    check();
    auto delegate = WKExtension::sharedExtension().delegate();
    // The local pointer keeps the record alive while it is read, even if another thread replaces
    // the delegate's in the meantime.
    if (auto employee = delegate->empdict()) boolReading(employee->get("IsClockedIn"));
    if (auto list = delegate->soarray()) {
      for (const auto& item : list->items()) {
        // The main loop sets "Action" in these same records, so two threads may be changing one
        // dictionary at once.
        if (auto record = item.dictionary()) record->set("IsSegmentStarted", "true");
      }
    }
    if (auto object = n.object.dictionary()) object->size();
  }

  void check() {
    EXPECT_TRUE(alive_) << "a handler ran on a destroyed screen";
    ++handled_;
  }

  std::atomic<int>& handled_;
  // A plain bool, written only by the destructor. A handler overlapping with destruction would be
  // a data race as well as a failed check.
  bool alive_ = true;
};

// Picks one of seven message kinds by i % 7, so the test's 3500 messages hold 500 of each.
// isMealStarted comes as a boolean in one kind and as an integer in another, which sends both
// forms through the dispatch.
PlistDictionaryPtr phoneMessage(int i) {
  switch (i % 7) {
    case 0:
      return PlistDictionary::make(
          {{"EmployeeObj", PlistDictionary::make({{"IsClockedIn", i % 2 ? "1" : "0"}})},
           {"SettingsObj", PlistDictionary::make({{"CanActivateSegment", "1"}})},
           {"isMealStarted", i % 3 == 0},
           {"google_api_key", "key"}});
    case 1:
      return PlistDictionary::make({{"isMealStarted", i % 2}});
    case 2:
      return PlistDictionary::make(
          {{"AlertMessages", PlistDictionary::make({{"ServiceCall", "ClockOut"}})}});
    case 3:
      return PlistDictionary::make(
          {{"AlertMessages", PlistDictionary::make({{"Action", "Accepted"}})}});
    case 4:
      return PlistDictionary::make({{"Orders", PlistArray::make()}});
    case 5:
      return PlistDictionary::make({{"Method", "resetwatch"}});
    default:
      return PlistDictionary::make(
          {{"OrderObj", PlistDictionary::make({{"ServiceOrderNo", std::to_string(i)}})}});
  }
}

class ExtensionStateStress : public LaunchedExtension {};

TEST_F(ExtensionStateStress, DispatchAndMainThreadWorkTogetherWithoutARace) {
  // Has to stay a multiple of 7, since phoneMessage makes a login only when i % 7 is 0 and the
  // final check takes the clock state from the last message.
  constexpr int kMessages = 3500;  // the last one is a login
  launch();
  std::atomic<int> handled{0};
  std::vector<std::shared_ptr<StressScreen>> screens;
  for (int i = 0; i < 4; ++i) {
    screens.push_back(std::make_shared<StressScreen>(handled));
    screens.back()->observe();
  }

  std::atomic<bool> sent{false};
  std::thread phone([&] {
    for (int i = 1; i <= kMessages; ++i) phone_->sendMessageToWatch(phoneMessage(i));
    sent = true;
  });

  int round = 0;
  // Goes on until everything is sent, and for at least 100 rounds even if the phone finishes
  // early, so that at least ten screens are replaced.
  while (!sent || round < 100) {
    ++round;
    // Reads, as the screens do on activation.
    if (auto employee = delegate_->empdict()) boolReading(employee->get("IsClockedIn"));
    if (auto settings = delegate_->settingsdict()) isText(settings->get("CanActivateSegment"), "1");
    // The results of this and the next two calls are dropped; reading while the delivery thread
    // may write is the point.
    delegate_->google_api_key();
    delegate_->isLogin();
    delegate_->isMealStarted();
    // Writes, as the menu and the lists do.
    delegate_->setIsMenuOpen(round % 2 == 0);
    auto list = PlistArray::makeEditable(
        {PlistDictionary::makeEditable({{"Action", "Unactioned"}, {"IsSegmentStarted", "false"}})});
    delegate_->setSoarray(list);
    // Reads the list back instead of using list, as the delivery thread may have touched the
    // delegate's state since the line above.
    if (auto cached = delegate_->soarray()) {
      if (auto record = cached->at(0).dictionary()) record->set("Action", "Accepted");
    }
    // Registrations renewed, and a screen destroyed and replaced now and then.
    screens[static_cast<std::size_t>(round) % screens.size()]->observe();
    if (round % 10 == 0) {
      // Round 10 replaces screen 1, round 20 screen 2, round 30 screen 3 and round 40 screen 0.
      // Its registrations are not removed first, so the center has to drop them with the old
      // screen, even when one of its handlers is running.
      auto& slot = screens[static_cast<std::size_t>(round / 10) % screens.size()];
      slot = std::make_shared<StressScreen>(handled);
      slot->observe();
    }
    if (round % 50 == 0) std::this_thread::yield();
  }
  // Joined before the flush, so that all messages have been sent by the time the flush waits for
  // their dispatch.
  phone.join();
  session_->flush();

  EXPECT_GT(handled.load(), 0);
  EXPECT_TRUE(delegate_->isLogin()) << "the last message was a login";
  ASSERT_NE(delegate_->empdict(), nullptr);
  // The login for message i carries "1" when i is odd; the last one, 3500, carries "0", so false
  // is expected here.
  EXPECT_EQ(boolReading(delegate_->empdict()->get("IsClockedIn")), kMessages % 2 == 1);
  for (const auto& screen : screens) {
    EXPECT_EQ(EventCenter::defaultCenter().registrationCount(screen, "ResetWatch"), 1u);
  }
}

}  // namespace
}  // namespace kestrava
