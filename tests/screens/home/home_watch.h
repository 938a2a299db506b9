// HomeWatch: a test fixture with the whole watch running headless (the extension over an
// in-process phone session, the watch host with the real layout, a manual main queue) for
// driving the home and menu screens end to end and reading the snapshot.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/extension.h"
#include "core/localized_text.h"
#include "core/main_queue.h"
#include "core/phone_session/in_process_session.h"
#include "core/plist_value.h"
#include "platform/watch_host/interface_layout.h"
#include "platform/watch_host/watch_host.h"
#include "screens/common/interface/screen_class_registry.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_screen_classes.h"
#include "screens/home/menu_screen.h"

namespace kestrava::test_support {

// text is what the watch shows for a localisation key in these tests.
inline std::string text(std::string_view key) {
  return localizedText(key);
}

// Records as the phone sends them.
inline PlistDictionaryPtr employee(PlistValue isClockedIn) {
  return PlistDictionary::make({{"EmployeeNo", "E-7"}, {"IsClockedIn", std::move(isClockedIn)}});
}

inline PlistDictionaryPtr settings() {
  return PlistDictionary::make({{"CanActivateSegment", "1"}});
}

// loginConfig is a "GetConfig" reply of a logged-in technician.
inline PlistDictionaryPtr loginConfig(PlistValue isClockedIn = "true") {
  return PlistDictionary::make({{"EmployeeObj", employee(std::move(isClockedIn))},
                                {"SettingsObj", settings()},
                                {"isLoggedIn", "Yes"},
                                {"isMealStarted", "false"},
                                {"isAllButtonsDisabled", "false"},
                                {"google_api_key", "key-1"},
                                {"google_language", "en"}});
}

inline PlistDictionaryPtr order(std::string no, std::string segment,
                                std::string action = "Accepted") {
  return PlistDictionary::make(
      {{"ServiceOrderNo", std::move(no)},
       {"ServiceOrderSegmentNo", std::move(segment)},
       {"Action", std::move(action)},
       {"IsSegmentStarted", "false"},
       {"EstimatedStartTimeString", "03/15/2024 02:05:59 PM"},
       {"EstimatedEndTimeString", "03/15/2024 04:30:00 PM"},
       {"JobDescription", "Pump  overhaul"},
       {"ModelDescription", "XR-200"},
       {"WorksiteAddress", PlistDictionary::make({{"City", "Tulsa"}, {"State", "OK"}})}});
}

inline PlistDictionaryPtr startedTasks(std::vector<PlistValue> records) {
  return PlistDictionary::make({{"GetStartedTask", PlistArray::make(std::move(records))}});
}

inline PlistDictionaryPtr menuAction(std::string_view action) {
  return PlistDictionary::make({{"MenuAction", std::string(action)}});
}

// DetailsStandIn takes the place of the order detail screen and keeps the context it was opened
// with.
class DetailsStandIn : public WKInterfaceController {
 public:
  void awakeWithContext(const PlistValue& c) override { context = c; }
  void ignore() {}
  PlistValue context;
};

class HomeWatch : public ::testing::Test {
 protected:
  HomeWatch();
  ~HomeWatch() override;

  // start launches the extension and shows the home screen, which sends "GetConfig".
  void start();
  // startLoggedIn answers the handshake with a login and the started-task request with an empty
  // reply: the menu is open on top of the home screen. Requests so far are forgotten.
  void startLoggedIn(PlistDictionaryPtr config = loginConfig());

  // settle lets the delivery thread and the phone finish, then runs the main queue, until
  // neither has anything left.
  void settle();

  // reply answers the oldest request the phone holds; fail fails it.
  void reply(PlistDictionaryPtr answer);
  void fail();
  // phoneSends delivers a phone message to the watch.
  void phoneSends(PlistDictionaryPtr message);

  // onMain runs code as the main thread (the test's thread) and settles.
  template <class F>
  void onMain(F&& f) {
    f();
    settle();
  }

  WatchSnapshot snap() const { return host_->snapshot(); }
  std::vector<std::string> screens() const { return snap().identifiers(); }
  std::shared_ptr<InterfaceController> home() const {
    return host_->screenAs<InterfaceController>(0);
  }
  std::shared_ptr<MenuController> menu() const;
  // homeObject reads an object of the home screen from the snapshot.
  ObjectSnapshot homeObject(std::string_view name) const;
  // expectHomeMessage checks that the home screen shows message in its label, table hidden.
  void expectHomeMessage(const std::string& message) const;
  // homeRows gives the text runs of each row of the home table.
  std::vector<StyledText> homeRows() const;

  // Requests the phone received, and those sent since the last call of newRequests.
  std::vector<PlistDictionaryPtr> requests() const { return phone_->requests(); }
  std::vector<PlistDictionaryPtr> newRequests();
  std::size_t unanswered() const { return phone_->unansweredCount(); }

  void tapAlert(std::size_t button);

  std::shared_ptr<ManualMainQueue> queue_;
  std::shared_ptr<InProcessSession> session_;
  std::shared_ptr<InProcessPhone> phone_;
  std::shared_ptr<ExtensionDelegate> state_;
  std::shared_ptr<ScreenClassRegistry> registry_;
  std::shared_ptr<WatchHost> host_;

 private:
  std::shared_ptr<MainQueue> previousQueue_;
  std::shared_ptr<PhoneSession> previousSession_;
  std::shared_ptr<ExtensionDelegate> previousDelegate_;
  std::size_t seenRequests_ = 0;
};

// describeRequests renders requests for a failure message.
std::string describeRequests(const std::vector<PlistDictionaryPtr>& requests);

}  // namespace kestrava::test_support
