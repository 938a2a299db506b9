// The event center's rules: registrations add up, removal takes all of them, and a registration
// ends with its observer or its removal (delivery on the poster's thread: the concurrency tests).
#include "core/event_center.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"

namespace kestrava {
namespace {

// An observer that counts the events it gets.
struct Screen {
  int calls = 0;
  // Events are appended as they arrive, so objects[0] belongs to the first one delivered.
  std::vector<PlistValue> objects;
};

// The handler captures a raw pointer on purpose: a captured shared_ptr would keep the screen alive
// for as long as the handler is stored, and the registration could not end with its observer.
void observe(EventCenter& center, const std::shared_ptr<Screen>& screen, std::string name) {
  center.addObserver(screen, std::move(name), [s = screen.get()](const Notification& n) {
    ++s->calls;
    s->objects.push_back(n.object);
  });
}

TEST(EventCenter, AddingTwiceDeliversTwiceAndRemovalTakesEveryRegistration) {
  EventCenter center;
  auto screen = std::make_shared<Screen>();
  observe(center, screen, "ResetWatch");
  observe(center, screen, "ResetWatch");
  observe(center, screen, "DisplayMessage");
  // The count is per observer and name: the third registration, for "DisplayMessage", is not in
  // it.
  EXPECT_EQ(center.registrationCount(screen, "ResetWatch"), 2u);

  center.postNotificationName("ResetWatch");
  EXPECT_EQ(screen->calls, 2);

  center.removeObserver(screen, "ResetWatch");
  // Removing a name that was not registered must change nothing for the others.
  center.removeObserver(screen, "NeverRegistered");
  observe(center, screen, "ResetWatch");
  EXPECT_EQ(center.registrationCount(screen, "ResetWatch"), 1u) << "renewal leaves exactly one";
  EXPECT_EQ(center.registrationCount(screen, "DisplayMessage"), 1u);
  center.postNotificationName("ResetWatch");
  // Two calls from the first post and one from the renewed registration make 3; one old
  // registration left behind would make it 4.
  EXPECT_EQ(screen->calls, 3);
}

TEST(EventCenter, DeliversTheObjectToEveryObserverOfTheNameOnly) {
  EventCenter center;
  auto a = std::make_shared<Screen>(), b = std::make_shared<Screen>();
  auto other = std::make_shared<Screen>();
  observe(center, a, "showAlertAD");
  observe(center, b, "showAlertAD");
  observe(center, other, "showAlertMenu");
  const auto alert = PlistDictionary::make({{"Action", "Accepted"}});

  center.postNotificationName("showAlertAD", alert);
  // The same name in lower case must reach nobody: names are matched exactly, so both counts below
  // stay at 1.
  center.postNotificationName("showalertad", alert);

  ASSERT_EQ(a->calls, 1);
  ASSERT_EQ(b->calls, 1);
  EXPECT_EQ(a->objects[0].dictionary(), alert) << "shared, not copied";
  EXPECT_EQ(other->calls, 0);
}

TEST(EventCenter, DestroyedObserverIsNeverCalled) {
  EventCenter center;
  auto screen = std::make_shared<Screen>();
  int calls = 0;
  // This handler touches only the local counter, not the screen, so a wrong delivery after the
  // reset would show as a count of 1 instead of reading a dead object.
  center.addObserver(screen, "ResetWatch", [&](const Notification&) { ++calls; });
  // The weak pointer still identifies the observer after its last owner is gone, which lets the
  // count be asked for below.
  std::weak_ptr<const void> token = screen;
  screen.reset();

  center.postNotificationName("ResetWatch");

  EXPECT_EQ(calls, 0);
  EXPECT_EQ(center.registrationCount(token, "ResetWatch"), 0u);
}

TEST(EventCenter, RegistrationRemovedDuringADeliveryDoesNotReceiveThatEvent) {
  // The home screen may hold two registrations for "DisplayStartedTask"; its handler renews its
  // registration, so the started task must be shown once.
  EventCenter center;
  auto home = std::make_shared<Screen>();
  int shown = 0;
  EventCenter::Handler renewing = [&](const Notification&) {
    ++shown;
    // This takes both registrations while the post is still going through them, the second of
    // which has not run yet.
    center.removeObserver(home, "DisplayStartedTask");
    // The replacement only counts and does not renew itself, so the second post adds exactly one:
    // 1 + 1 = 2.
    center.addObserver(home, "DisplayStartedTask", [&](const Notification&) { ++shown; });
  };
  center.addObserver(home, "DisplayStartedTask", renewing);
  center.addObserver(home, "DisplayStartedTask", renewing);

  center.postNotificationName("DisplayStartedTask");

  EXPECT_EQ(shown, 1) << "neither the removed second registration nor the new one runs";
  EXPECT_EQ(center.registrationCount(home, "DisplayStartedTask"), 1u);
  center.postNotificationName("DisplayStartedTask");
  EXPECT_EQ(shown, 2);
}

TEST(EventCenter, HoldsTheObserverWhileItsHandlerRunsUnlessAddedToBeNeverHeld) {
  // A screen is added never held: its last reference must not move to the posting thread.
  using Hold = EventCenter::ObserverHold;
  // With kWhileHandling the handler sees two owners, the test and the center; with kNever it sees
  // the test's reference alone.
  for (const auto& [hold, heldCount] : {std::pair{Hold::kWhileHandling, 2L}, {Hold::kNever, 1L}}) {
    EventCenter center;
    auto screen = std::make_shared<Screen>();
    long seenCount = 0;
    // The screen is captured by reference, since a copy in the closure would be one more owner and
    // spoil the count.
    center.addObserver(
        screen, "Ping", [&](const Notification&) { seenCount = screen.use_count(); }, hold);
    center.postNotificationName("Ping");
    EXPECT_EQ(seenCount, heldCount);
    screen.reset();
    // A use count cannot be -1, so a handler that ran after the reset would overwrite it, with 0.
    seenCount = -1;
    center.postNotificationName("Ping");
    EXPECT_EQ(seenCount, -1) << "an expired observer is skipped either way";
  }
}

TEST(EventCenter, ObserverDestroyedByAnEarlierHandlerIsSkipped) {
  EventCenter center;
  auto first = std::make_shared<Screen>();
  auto second = std::make_shared<Screen>();
  // The capture is by reference and drops the only owner of the second observer in the middle of
  // the post. The test relies on handlers running in the order they were added.
  center.addObserver(first, "ResetWatch", [&](const Notification&) { second.reset(); });
  int secondCalls = 0;
  center.addObserver(second, "ResetWatch", [&](const Notification&) { ++secondCalls; });

  center.postNotificationName("ResetWatch");

  EXPECT_EQ(secondCalls, 0);
}

TEST(EventCenter, ThrowingHandlerIsLoggedAndTheOthersStillRun) {
  ScopedLogCapture log;
  EventCenter center;
  auto a = std::make_shared<Screen>(), b = std::make_shared<Screen>();
  center.addObserver(a, "SaveText",
                     [](const Notification&) { throw std::runtime_error("bad record"); });
  // Registered after the throwing handler, so its call shows that the post went on past the
  // exception.
  observe(center, b, "SaveText");

  center.postNotificationName("SaveText");

  EXPECT_EQ(b->calls, 1);
  EXPECT_TRUE(log.sink().contains("bad record"));
}

TEST(EventCenter, DefaultCenterIsOneForTheProcess) {
  // The addresses are compared, so two equal but separate centers would fail.
  EXPECT_EQ(&EventCenter::defaultCenter(), &EventCenter::defaultCenter());
}

}  // namespace
}  // namespace kestrava
