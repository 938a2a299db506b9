// Tests of the screen's threading: the main-thread hand-off, the event registrations (claimed
// where the event arrives, handled on the main thread) and the main-thread-bound weak self, on a
// plain screen and a manual main queue.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/event_center.h"
#include "core/testing/manual_main_queue.h"
#include "core/watch_environment.h"
#include "screens/common/interface/interface_controller.h"

namespace kestrava {
namespace {

// Checks how a screen receives work through a main queue that runs tasks only when the test says
// so, which lets a test look before and after a task runs. postToMain and observeOnMain put work
// on that queue, while observeHere calls its handler at once on the posting thread. Whether the
// screen is still alive and hosted is judged when a task's turn comes, not when it is posted.
class PlainScreen : public WKInterfaceController {
 public:
  void heard(const Notification& n) { log.push_back("main:" + n.name); }
  std::vector<std::string> log;
};

class OtherScreen : public WKInterfaceController {};

class ScreenThreading : public ::testing::Test {
 protected:
  // Runs leftover tasks while the members still exist; they are destroyed only after this body.
  ~ScreenThreading() override { queue_->runUntilIdle(); }

  int registrations(const std::string& name) const {
    return static_cast<int>(EventCenter::defaultCenter().registrationCount(screen_, name));
  }

  std::shared_ptr<ManualMainQueue> queue_ = std::make_shared<ManualMainQueue>();
  WatchEnvironment environment_{{.mainQueue = queue_}};
  // Has to be owned by a shared_ptr, since weakSelf is empty for a screen that is not.
  std::shared_ptr<PlainScreen> screen_ = std::make_shared<PlainScreen>();
};

TEST_F(ScreenThreading, ATaskPostedOnTheMainThreadWaitsItsTurnInOrder) {
  for (const char* step : {"a", "b"}) {
    screen_->postToMain<PlainScreen>([step](PlainScreen& self) {
      self.log.push_back(step);
      // True only while a runs. The task it adds goes behind b, and runPendingTasks leaves it for
      // a later run.
      if (self.log.size() == 1) {
        self.postToMain<PlainScreen>([](PlainScreen& s) { s.log.push_back("queued by a"); });
      }
    });
  }
  EXPECT_TRUE(screen_->log.empty());
  queue_->runPendingTasks();
  EXPECT_EQ(screen_->log, (std::vector<std::string>{"a", "b"}));
  queue_->runUntilIdle();
  EXPECT_EQ(screen_->log, (std::vector<std::string>{"a", "b", "queued by a"}));
}

TEST_F(ScreenThreading, ATaskForAScreenGoneByThenIsDropped) {
  bool ran = false;
  auto destroyed = std::make_shared<PlainScreen>();
  destroyed->postToMain<PlainScreen>([&ran](PlainScreen&) { ran = true; });
  destroyed.reset();
  screen_->postToMain<PlainScreen>([&ran](PlainScreen&) { ran = true; });
  // This screen still exists but is no longer hosted, unlike the destroyed one above; both lose
  // their task.
  screen_->endHosting();
  queue_->runUntilIdle();
  EXPECT_FALSE(ran);
}

TEST_F(ScreenThreading, ObserveOnMainRunsTheHandlerLaterOnTheMainThreadWithOneRegistration) {
  screen_->observeOnMain("Ping", &PlainScreen::heard);
  screen_->observeOnMain<PlainScreen>("Ping", [](PlainScreen& self, const Notification& n) {
    self.log.push_back("lambda:" + std::string(*n.object.string()));
  });
  // The second call for the same name replaced the first, so heard does not run and log gets only
  // lambda:x.
  EXPECT_EQ(registrations("Ping"), 1);
  EventCenter::defaultCenter().postNotificationName("Ping", "x");
  EXPECT_TRUE(screen_->log.empty());
  queue_->runUntilIdle();
  EXPECT_EQ(screen_->log, (std::vector<std::string>{"lambda:x"}));
}

TEST_F(ScreenThreading, AnEventForAScreenTakenOffTheWatchBeforeItsTurnIsDropped) {
  screen_->observeOnMain("Ping", &PlainScreen::heard);
  EventCenter::defaultCenter().postNotificationName("Ping");
  screen_->endHosting();
  queue_->runUntilIdle();
  EXPECT_TRUE(screen_->log.empty());
}

// The claim runs where the event is posted (here another thread) and never holds the screen;
// the once-only registration ends there, before a second posting, and the handler runs on main.
TEST_F(ScreenThreading, ObserveOnceOnMainClaimsWhereTheEventArrivesWithoutHoldingTheScreen) {
  std::atomic<int> claims{0};
  std::atomic<long> heldWhileClaiming{0};
  std::atomic<bool> take{false};
  screen_->observeOnceOnMain<PlainScreen>(
      "Ping",
      [&, weak = std::weak_ptr<PlainScreen>(screen_)](const Notification&) {
        ++claims;
        heldWhileClaiming = weak.use_count();
        return take.load();
      },
      &PlainScreen::heard);
  std::thread([&] {
    EventCenter::defaultCenter().postNotificationName("Ping");  // not taken: still observed
    take = true;
    EventCenter::defaultCenter().postNotificationName("Ping");  // taken: the registration ends
    EventCenter::defaultCenter().postNotificationName("Ping");  // nobody hears it
  }).join();
  EXPECT_EQ(claims, 2);
  EXPECT_EQ(heldWhileClaiming, 1) << "only the test holds the screen while the claim runs";
  EXPECT_EQ(registrations("Ping"), 0);
  EXPECT_TRUE(screen_->log.empty());
  queue_->runUntilIdle();
  EXPECT_EQ(screen_->log, (std::vector<std::string>{"main:Ping"}));
}

TEST_F(ScreenThreading, ARegistrationAddedBesideAnotherIsRenewedIntoOneWhereTheEventArrives) {
  const auto how = WKInterfaceController::Observation::renewedWhereItArrives();
  screen_->observeOnMain("Ping", &PlainScreen::heard, how);
  screen_->observeOnMain(
      "Ping", &PlainScreen::heard,
      WKInterfaceController::Observation::renewedWhereItArrives().addedBesideOthers());
  EXPECT_EQ(registrations("Ping"), 2);
  EventCenter::defaultCenter().postNotificationName("Ping");
  EXPECT_EQ(registrations("Ping"), 1);
  queue_->runUntilIdle();
  EXPECT_EQ(screen_->log, (std::vector<std::string>{"main:Ping"})) << "one event, taken once";
  screen_->stopObserving("Ping");
  EventCenter::defaultCenter().postNotificationName("Ping");
  queue_->runUntilIdle();
  EXPECT_EQ(screen_->log.size(), 1u);
}

// The screen's last reference, dropped by the test on the main thread while an event for it is
// still queued, ends it there; the queued handler then finds it gone.
TEST_F(ScreenThreading, AScreenReleasedWhileItsEventIsQueuedEndsOnTheMainThread) {
  screen_->observeOnMain("Ping", &PlainScreen::heard);
  std::thread([] { EventCenter::defaultCenter().postNotificationName("Ping"); }).join();
  std::weak_ptr<PlainScreen> weak = screen_;
  screen_.reset();
  EXPECT_TRUE(weak.expired()) << "no task or registration holds the screen";
  EXPECT_EQ(queue_->runUntilIdle(), 1);
}

TEST_F(ScreenThreading, WeakSelfIsTypedAndEmptyWhenItCannotBe) {
  auto weak = screen_->weakSelf<PlainScreen>();
  EXPECT_EQ(weak.lock(), screen_);
  EXPECT_TRUE(screen_->weakSelf<OtherScreen>().expired());
  PlainScreen unshared;
  EXPECT_TRUE(unshared.weakSelf<PlainScreen>().expired());
  // The weak reference does not keep the screen alive, so dropping its owner ends it.
  screen_.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace kestrava
