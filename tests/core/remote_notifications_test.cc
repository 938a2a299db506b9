// Remote notifications: the AlertSpec and push allocation record read from a payload, and the
// events of the two entry points.
#include <gtest/gtest.h>

#include "core/extension_delegate.h"
#include "core/localized_text.h"
#include "core/log.h"
#include "core/readings.h"
#include "core/testing/capturing_log_sink.h"
#include "core/watch_environment.h"
#include "tests/support/event_recorder.h"

namespace kestrava {
namespace {

using test_support::EventRecorder;

PlistDictionaryPtr fullSegment() {
  return PlistDictionary::make({{"EID", "E7"},
                                {"COM", "00001"},
                                {"SC", "SC1"},
                                {"SO", "4711"},
                                {"SN", "3"},
                                {"ST", "2024-05-01T08:00:00"},
                                {"ET", "2024-05-01T10:00:00"}});
}

// An absent act or segment leaves its key out of the payload, because make() does not store absent
// values. The default segment is built anew for each call that omits it.
PlistDictionaryPtr payload(PlistValue act, PlistValue segment = fullSegment()) {
  return PlistDictionary::make({{"aps", PlistDictionary::make({{"alert", "Order 4711 is yours"}})},
                                {"ACT", std::move(act)},
                                {"PD", std::move(segment)}});
}

class RemoteNotificationsTest : public ::testing::Test {
 protected:
  std::shared_ptr<ExtensionDelegate> delegate_ = std::make_shared<ExtensionDelegate>();
  ScopedLogCapture log_;
  // Titles come back as "text of" plus the key looked up, so the tests can check which key was
  // chosen without real translations.
  WatchEnvironment environment_{
      {.textLookup = [](std::string_view key) { return "text of " + std::string(key); }}};
};

struct KindCase {
  const char* label;
  PlistValue act;
  bool allocation;
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one of the shared fixture.
class NotificationKindTest : public RemoteNotificationsTest,
                             public ::testing::WithParamInterface<KindCase> {};

TEST_P(NotificationKindTest, ActReadsAsAllocationOnlyWhenItsIntegerIsZero) {
  const auto& c = GetParam();
  auto alert = delegate_->getNotificationDict(payload(c.act));
  EXPECT_EQ(isText(alert->get("Buttons"), "2"), c.allocation) << c.label;
  EXPECT_EQ(alert->contains("PushDict"), c.allocation) << c.label;
  EXPECT_TRUE(isText(alert->get("Title"),
                     c.allocation ? "text of PushAllocation" : "text of PushDeallocation"))
      << c.label;
  // The delegate is new for each row, so a null record means that this payload made none.
  EXPECT_EQ(delegate_->pushdict() != nullptr, c.allocation) << c.label;
}

// The integer reading decides. Absent, empty and "x1" read as 0; 0.7 is cut to 0; boolean true
// reads as 0 as well, so it is an allocation. "12ab" reads as 12 and " -1" as -1, both
// deallocations.
INSTANTIATE_TEST_SUITE_P(
    Act, NotificationKindTest,
    ::testing::Values(KindCase{"absent", PlistValue(), true}, KindCase{"number 0", 0, true},
                      KindCase{"string 0", "0", true}, KindCase{"empty string", "", true},
                      KindCase{"letters", "x1", true}, KindCase{"real 0.7", 0.7, true},
                      KindCase{"number 2", 2, false}, KindCase{"string 3", "3", false},
                      KindCase{"12 then letters", "12ab", false},
                      KindCase{"blank and minus one", " -1", false},
                      KindCase{"boolean true", true, true}));

TEST_F(RemoteNotificationsTest, AllocationBuildsTheRecordAndSharesItWithTheAlert) {
  auto alert = delegate_->getNotificationDict(payload(0));

  const auto expected = PlistDictionary::make({{"EmployeeNo", "E7"},
                                               {"Company", "00001"},
                                               {"ServiceCenter", "SC1"},
                                               {"ServiceOrderNo", "4711"},
                                               {"ServiceOrderSegmentNo", "3"},
                                               {"EstimatedStartTime", "2024-05-01T08:00:00"},
                                               {"EstimatedEndTime", "2024-05-01T10:00:00"}});
  ASSERT_NE(delegate_->pushdict(), nullptr);
  // Contents are compared here; the next check compares pointers, so the alert must carry the
  // delegate's own record and not an equal copy.
  EXPECT_TRUE(*delegate_->pushdict() == *expected) << describe(delegate_->pushdict());
  EXPECT_EQ(alert->get("PushDict").dictionary(), delegate_->pushdict());
  EXPECT_TRUE(isText(alert->get("Message"), "Order 4711 is yours"));
  // Title, Message, Buttons and PushDict make up the four; nothing further may be added.
  EXPECT_EQ(alert->size(), 4u);
}

TEST_F(RemoteNotificationsTest, MissingFieldsLeaveOutOnlyTheirOwnKeys) {
  // fullSegment() returns a fixed dictionary, which refuses changes, so the field is removed from
  // an editable copy. Six of the seven record fields remain.
  auto segment = fullSegment()->mutableCopy();
  segment->remove("SO");
  auto noSo = delegate_->getNotificationDict(payload(0, segment));
  EXPECT_FALSE(delegate_->pushdict()->contains("ServiceOrderNo"));
  EXPECT_EQ(delegate_->pushdict()->size(), 6u);
  EXPECT_TRUE(noSo->contains("PushDict"));

  auto noPd = delegate_->getNotificationDict(payload(0, PlistValue()));
  EXPECT_TRUE(delegate_->pushdict()->empty()) << "an allocation without PD still replaces it";
  EXPECT_TRUE(noPd->contains("PushDict"));

  // Neither ACT nor a readable alert is present. The missing ACT reads as 0, so the title and
  // buttons of an allocation still appear, while the message is left out.
  auto bare = delegate_->getNotificationDict(PlistDictionary::make({{"aps", "not a dict"}}));
  EXPECT_FALSE(bare->contains("Message"));
  EXPECT_TRUE(isText(bare->get("Title"), "text of PushAllocation"));
  EXPECT_TRUE(isText(bare->get("Buttons"), "2"));
}

TEST_F(RemoteNotificationsTest, DeallocationLeavesThePreviousAllocationInPlace) {
  delegate_->getNotificationDict(payload(0));
  const auto allocation = delegate_->pushdict();

  // This payload carries a full PD, yet the record is neither replaced nor rebuilt: the pointer
  // stays the same. The alert has three keys, without PushDict.
  auto alert = delegate_->getNotificationDict(payload(1));

  EXPECT_EQ(delegate_->pushdict(), allocation);
  EXPECT_TRUE(*alert == *PlistDictionary::make({{"Title", "text of PushDeallocation"},
                                                {"Message", "Order 4711 is yours"},
                                                {"Buttons", "1"}}));
}

TEST_F(RemoteNotificationsTest, NotificationWhileRunningMarksItAndPostsForBothKinds) {
  // Listening for both names also shows that the background event is not posted on this route.
  EventRecorder recorder({"PushNotificationArrived", "PushNotificationArrivedinBackgroundMode"});
  // setHasappstarted(true) has not been called here, so this route posts without waiting for a
  // home screen, unlike handleActionWithIdentifier.
  delegate_->didReceiveRemoteNotification(payload(2));
  EXPECT_TRUE(delegate_->isNotificationReceived());
  delegate_->didReceiveRemoteNotification(payload(0));

  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "PushNotificationArrived");
  EXPECT_TRUE(isText(events[0].object.dictionary()->get("Buttons"), "1"));
  EXPECT_EQ(events[1].name, "PushNotificationArrived");
  EXPECT_TRUE(isText(events[1].object.dictionary()->get("Buttons"), "2"));
}

TEST_F(RemoteNotificationsTest, PickedActionPostsAnAllocationOnceTheHomeScreenExists) {
  EventRecorder recorder({"PushNotificationArrived", "PushNotificationArrivedinBackgroundMode"});
  const auto allocation = payload(0);

  // The record is stored although no event is posted, and the event is not made up for later: the
  // count of 2 below comes from calls made after setHasappstarted(true).
  delegate_->handleActionWithIdentifier("view", allocation);
  EXPECT_TRUE(recorder.events().empty()) << "no home screen yet";
  EXPECT_NE(delegate_->pushdict(), nullptr) << "but the record is kept";
  EXPECT_TRUE(log_.sink().contains("4711")) << "the payload is logged";

  delegate_->setHasappstarted(true);
  delegate_->handleActionWithIdentifier("view", allocation);
  delegate_->handleActionWithIdentifier("com.apple.UNNotificationDefaultActionIdentifier",
                                        allocation);
  // Three calls give two events: both identifiers used here post for an allocation, while ACT 3
  // reads as a deallocation and posts none.
  delegate_->handleActionWithIdentifier("view", payload(3));

  const auto events = recorder.events();
  ASSERT_EQ(events.size(), 2u) << "a deallocation posts nothing";
  EXPECT_EQ(events[0].name, "PushNotificationArrivedinBackgroundMode");
  EXPECT_TRUE(events[0].object == events[1].object);
  // The received mark is set by the other entry point; a picked action leaves it unset.
  EXPECT_FALSE(delegate_->isNotificationReceived());
}

}  // namespace
}  // namespace kestrava
