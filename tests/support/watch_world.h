// WatchWorld: a test fixture with the whole watch running headless — the extension over the
// in-process phone double, the watch host with the real layout and every built screen class, a
// manual main queue — for driving screens end to end and reading the snapshot.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/extension.h"
#include "core/phone_session/in_process_session.h"
#include "core/plist_value.h"
#include "core/testing/manual_main_queue.h"
#include "core/testing/recording_session.h"
#include "core/watch_environment.h"
#include "platform/watch_host/interface_layout.h"
#include "platform/watch_host/watch_host.h"
#include "screens/common/interface/screen_class_registry.h"
#include "tests/support/phone_records.h"

namespace kestrava::test_support {

// StandInScreen takes the place of a neighbouring screen in a test: it keeps the context it was
// opened with and its actions do nothing (WatchWorld::standIn registers it).
class StandInScreen : public WKInterfaceController {
 public:
  void awakeWithContext(const PlistValue& c) override { context = c; }
  void ignore() {}
  PlistValue context;
};

// A screen's tests derive their fixture from WatchWorld; a stand-in for a neighbouring screen is
// registered in the constructor, before start:
//
//   class OrderList : public WatchWorld {};
//   TEST_F(OrderList, ShowsTheOrders) {
//     startLoggedIn();
//     open("AssignedOrders", PlistDictionary::make({...}));
//     reply(PlistDictionary::make({{"Orders", ...}}));
//     EXPECT_EQ(topObject("NoOrdersFound").hidden, true);
//   }
class WatchWorld : public ::testing::Test {
 protected:
  // Installs the main queue, the marked text lookup and the phone double, and registers every
  // built screen class (registerScreenClasses); start has not happened yet.
  WatchWorld();
  ~WatchWorld() override;

  // start launches the extension and shows the home screen, which sends "GetConfig".
  void start();
  // startLoggedIn answers the handshake with a login and the started-task request with an empty
  // reply: the menu is open on top of the home screen. Requests so far are forgotten.
  void startLoggedIn(PlistDictionaryPtr config = loginConfig());
  // standIn builds the class className as a StandInScreen, with the declared class's action names.
  // Call it before start.
  void standIn(std::string_view className);
  // open pushes the layout's screen identifier, with context, from the top screen, and settles.
  void open(std::string_view identifier, PlistValue context = PlistValue());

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
  // screenObject reads an object of the screen at index (0 is the root) from the snapshot;
  // topObject one of the top screen. An object that is not there reads as empty.
  ObjectSnapshot screenObject(std::size_t index, std::string_view name) const;
  ObjectSnapshot topObject(std::string_view name) const;
  // top is the top screen as a T, or nullptr.
  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(host_->topScreen());
  }

  // Requests the phone received, and those sent since the last call of newRequests.
  std::vector<PlistDictionaryPtr> requests() const { return recorder_->requests(); }
  std::vector<PlistDictionaryPtr> newRequests();
  std::size_t unanswered() const { return phone_->unansweredCount(); }

  void tapAlert(std::size_t button);

  std::shared_ptr<ManualMainQueue> queue_;
  std::shared_ptr<InProcessSession> session_;
  std::shared_ptr<InProcessPhone> phone_;
  // The watch's default session: session_, recording the requests the phone received.
  std::shared_ptr<RecordingSession> recorder_;
  std::shared_ptr<ExtensionDelegate> state_;
  std::shared_ptr<ScreenClassRegistry> registry_;
  std::shared_ptr<WatchHost> host_;

 private:
  // The phone session and delegate are given back before the main queue and text lookup.
  std::optional<WatchEnvironment> mainEnvironment_;
  std::optional<WatchEnvironment> phoneEnvironment_;
  std::size_t seenRequests_ = 0;
};

}  // namespace kestrava::test_support
