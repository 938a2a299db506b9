// The common request sender: the reply stores fresh records, a failure removes the busy marker
// and writes one log line.
#include "core/request_sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "core/log.h"
#include "core/main_queue.h"
#include "core/readings.h"
#include "core/serial_task_runner.h"
#include "core/testing/capturing_log_sink.h"
#include "core/watch_environment.h"
#include "tests/support/collector.h"
#include "tests/support/event_recorder.h"
#include "tests/support/launched_extension.h"

namespace kestrava {
namespace {

using test_support::Collector;
using test_support::EventRecorder;
using test_support::LaunchedExtension;

// A screen that counts its busy markers and notes where removeloader ran.
class CountingScreen : public BusyMarkers {
 public:
  void addloader() override { ++added; }
  // Each removeloader adds whether it ran on the main thread.
  void removeloader() override { removed.add(onMainThread()); }
  int removedCount() const { return static_cast<int>(removed.size()); }

  std::atomic<int> added{0};
  Collector<bool> removed;
};

// Makes a new dictionary on each call, so a test that compares a sent request with clockIn() has
// to dereference both pointers and compare contents.
PlistDictionaryPtr clockIn() {
  return PlistDictionary::make({{"MenuAction", "ClockIn"}});
}

// The main thread is a runner of its own: the busy markers are handed to it.
class RequestSender : public LaunchedExtension {
 protected:
  RequestSender() { mainQueue_ = std::make_shared<SerialTaskRunner>("main thread"); }
};
// The parameter says whether the menu is open when the reply arrives: true expects one reloadmenu
// event, false expects none.
class RequestSenderReplyTest : public LaunchedExtension,
                               public ::testing::WithParamInterface<bool> {};

TEST_P(RequestSenderReplyTest, ReplyWithEmployeeObjStoresFreshRecordsAndReloadsAnOpenMenu) {
  const bool menuOpen = GetParam();
  launch();
  EventRecorder recorder({"reloadmenu"});
  delegate_->setIsMenuOpen(menuOpen);
  delegate_->setSettingsdict(PlistDictionary::make({{"CanActivateSegment", "1"}}));
  delegate_->setIsAllButtonsDisabled(true);
  auto screen = std::make_shared<CountingScreen>();

  sendMessagetoWatchappwithDict(clockIn(), screen);
  session_->flush();
  EXPECT_TRUE(*recorder_->lastRequest() == *clockIn());
  const auto employee = PlistDictionary::make({{"IsClockedIn", "1"}});
  phone_->replyToOldest(PlistDictionary::make({{"EmployeeObj", employee},
                                               {"isMealStarted", "true"},
                                               {"isAllButtonsDisabled", "false"},
                                               {"google_api_key", "AIza-test"},
                                               {"google_language", "en"}}));
  session_->flush();

  ASSERT_NE(delegate_->empdict(), nullptr);
  EXPECT_TRUE(*delegate_->empdict() == *employee);
  EXPECT_EQ(delegate_->settingsdict(), nullptr) << "an absent settings record is stored as absent";
  EXPECT_TRUE(delegate_->isMealStarted());
  EXPECT_TRUE(isText(delegate_->google_api_key(), "AIza-test"));
  EXPECT_TRUE(isText(delegate_->app_language(), "en"));
  EXPECT_TRUE(delegate_->isAllButtonsDisabled()) << "the reply leaves this flag alone";
  EXPECT_FALSE(delegate_->isLogin()) << "and the login flag";
  EXPECT_EQ(recorder.events().size(), menuOpen ? 1u : 0u);
  EXPECT_EQ(screen->removedCount(), 0) << "the common reply does not touch the busy marker";
}

INSTANTIATE_TEST_SUITE_P(MenuOpenOrClosed, RequestSenderReplyTest, ::testing::Bool());

// The reply holds a SettingsObj and a meal flag that would both change the delegate if they were
// stored, so the unchanged values show that a reply without EmployeeObj is skipped as a whole.
TEST_F(RequestSender, ReplyWithoutEmployeeObjChangesNothing) {
  launch();
  EventRecorder recorder({"reloadmenu"});
  delegate_->setIsMenuOpen(true);
  delegate_->setIsMealStarted(true);
  // The pointer is kept for the check at the end. This dictionary and the reply's SettingsObj are
  // both empty, so only comparing pointers can tell whether the record was replaced.
  const auto settings = PlistDictionary::make();
  delegate_->setSettingsdict(settings);

  sendMessagetoWatchappwithDict(clockIn(), std::weak_ptr<BusyMarkers>());
  session_->flush();
  phone_->replyToOldest(PlistDictionary::make({{"NoInternetTitle", "x"},
                                               {"SettingsObj", PlistDictionary::make()},
                                               {"isMealStarted", "0"}}));
  session_->flush();

  EXPECT_TRUE(delegate_->isMealStarted());
  EXPECT_EQ(delegate_->settingsdict(), settings);
  EXPECT_TRUE(recorder.events().empty());
}

// One way for a request to fail. replyTimeout goes to launch, either hook may be null when the
// case needs no such step, and code is the number the log line must show.
struct FailureCase {
  const char* label;
  std::chrono::milliseconds replyTimeout;
  std::function<void(InProcessPhone&)> beforeSend;
  std::function<void(InProcessPhone&)> afterSend;
  int code;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in its reports
// instead of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.label;
}

class RequestFailureTest : public RequestSender,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RequestFailureTest, RemovesTheBusyMarkerAndWritesOneLogLine) {
  const auto& c = GetParam();
  launch(c.replyTimeout);
  ScopedLogCapture log;
  auto screen = std::make_shared<CountingScreen>();
  if (c.beforeSend) c.beforeSend(*phone_);

  sendMessagetoWatchappwithDict(clockIn(), screen);
  session_->flush();
  if (c.afterSend) c.afterSend(*phone_);
  // A time-out comes later than any flush would wait for.
  ASSERT_TRUE(screen->removed.eventuallyHolds(1));
  session_->flush();

  EXPECT_EQ(screen->removedCount(), 1);
  EXPECT_EQ(screen->removed.items(), std::vector<bool>{true})
      << "removeloader runs on the main thread, where the screen lives";
  EXPECT_EQ(screen->added, 0);
  const auto lines = log.sink().lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find(fmt::format("Code={}", c.code)), std::string::npos) << lines[0];
  EXPECT_EQ(delegate_->empdict(), nullptr);
}

// The cases fail at three different moments: before the send, while the request waits at the
// phone, and by time-out when nobody answers within 50 ms. Only the last uses a short limit, so
// the other two cannot end as time-outs by accident.
INSTANTIATE_TEST_SUITE_P(
    Failures, RequestFailureTest,
    ::testing::Values(FailureCase{"phone unreachable", InProcessSession::kDefaultReplyTimeout,
                                  [](InProcessPhone& p) { p.setReachable(false); }, nullptr,
                                  PhoneError::kCodeNotReachable},
                      FailureCase{
                          "phone reports an error", InProcessSession::kDefaultReplyTimeout, nullptr,
                          [](InProcessPhone& p) {
                            p.failOldest(PhoneError{PhoneError::kCodeDeliveryFailed, "failed"});
                          },
                          PhoneError::kCodeDeliveryFailed},
                      FailureCase{"no reply in time", std::chrono::milliseconds(50), nullptr,
                                  nullptr, PhoneError::kCodeReplyTimedOut}));

// The sender holds the screen by a weak pointer. Once the test drops its reference there is no
// marker left to remove, yet the failure must still be logged.
TEST_F(RequestSender, FailureAfterTheScreenIsGoneOnlyLogs) {
  launch();
  ScopedLogCapture log;
  auto screen = std::make_shared<CountingScreen>();
  sendMessagetoWatchappwithDict(clockIn(), screen);
  session_->flush();
  screen.reset();
  // The request is already pending, so losing the phone now is what makes it fail.
  phone_->setReachable(false);
  session_->flush();
  EXPECT_EQ(log.sink().lines().size(), 1u);
}

TEST(RequestSenderWithoutASession, QueuesRemoveloaderForTheMainThreadAndLogsTheDrop) {
  auto mainThread = std::make_shared<SerialTaskRunner>("main thread");
  WatchEnvironment environment(
      {.mainQueue = mainThread, .session = std::shared_ptr<PhoneSession>()});
  ScopedLogCapture log;
  auto screen = std::make_shared<CountingScreen>();
  sendMessagetoWatchappwithDict(clockIn(), screen);
  ASSERT_TRUE(screen->removed.eventuallyHolds(1));
  EXPECT_EQ(screen->removed.items(), std::vector<bool>{true});
  EXPECT_TRUE(log.sink().contains("no phone session installed: request dropped"));
}

}  // namespace
}  // namespace kestrava
