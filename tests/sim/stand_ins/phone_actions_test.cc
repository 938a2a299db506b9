// apply: each operator action carried out on the stand-in, and what it reports as done.
#include "sim/stand_ins/phone_actions.h"

#include <gtest/gtest.h>

#include "tests/sim/stand_ins/fake_phone_peer.h"

namespace kestrava::sim {
namespace {

// Gives a test its own peer and a phone that holds just segment 1 of order 7, so a toggle or login
// in one test can't reach the next.
class PhoneActions : public ::testing::Test {
 protected:
  static PhoneDataSet oneSegment() {
    auto data = parsePhoneDataSet(
        R"({"EmployeeObj": {"EmployeeNo": "E1"}, "SettingsObj": {},
            "segments": [{"record": {"ServiceOrderNo": "7", "ServiceOrderSegmentNo": "1",
                                     "Action": "Unactioned"}}]})",
        "one.json");
    EXPECT_TRUE(data.ok()) << data.message();
    return std::move(data).value();
  }
  testing::FakePhonePeer peer_;
  // phone_ is built from peer_, so peer_ has to stay declared above it: members are built in
  // declaration order and destroyed in reverse.
  PhoneStandIn phone_{peer_, oneSegment(), makeFixedWatchTexts({})};
};

// A push is built from the phone's segment, or passed on as given; the phone only builds it.
TEST_F(PhoneActions, APushGivesTheNotificationToDeliverOrNamesTheMissingSegment) {
  struct Case {
    PhonePush push;
    std::optional<std::int64_t> act;  // the notification's "ACT"; empty when refused
  };
  // ACT is 5 because built notifications carry 0 for an allocation and 1 for a deallocation;
  // finding 5 shows that the given dictionary was passed on.
  auto given = PlistDictionary::make({{"ACT", std::int64_t{5}}});
  const Case cases[] = {
      {PhonePush{PushKind::kAllocation, PushDelivery::kRunning, "7", "1", nullptr}, 0},
      {PhonePush{PushKind::kDeallocation, PushDelivery::kPickedAction, "7", "1", nullptr}, 1},
      {PhonePush{PushKind::kAllocation, PushDelivery::kRunning, "", "", given}, 5},
      {PhonePush{PushKind::kAllocation, PushDelivery::kRunning, "7", "9", nullptr}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto applied = apply(phone_, c.push);
    // The one refused row asks for segment 9 of order 7, which is why the message can be a fixed
    // text.
    if (!c.act) {
      ASSERT_FALSE(applied.ok());
      EXPECT_EQ(applied.message(), "the phone has no segment 9 of order 7");
      continue;
    }
    ASSERT_TRUE(applied.ok()) << applied.message();
    ASSERT_TRUE(applied->notification);
    EXPECT_EQ(*applied->notification->get("ACT").integer(), *c.act);
    EXPECT_TRUE(std::holds_alternative<PhonePush>(applied->done));
  }
  EXPECT_TRUE(peer_.messages().empty()) << "a push is the platform's to deliver, not the link's";
}

TEST_F(PhoneActions, AToggleIsDoneAsTheStateItLedTo) {
  // With no state given, PhoneInternet asks for a flip, and done must carry the resulting state:
  // false here, since the phone starts with internet.
  const auto off = apply(phone_, PhoneInternet{});
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(std::get<PhoneInternet>(off->done).available, false);
  EXPECT_FALSE(phone_.status().internetAvailable);
  const auto on = apply(phone_, PhoneInternet{true});
  ASSERT_TRUE(on.ok());
  EXPECT_EQ(std::get<PhoneInternet>(on->done).available, true);
  EXPECT_TRUE(phone_.status().internetAvailable);

  ASSERT_TRUE(apply(phone_, PhoneLogin{}).ok());
  ASSERT_TRUE(apply(phone_, PhoneReachable{false}).ok());
  // The exact list and the count of one message show that login leaves reachability alone and that
  // a reachability change sends nothing.
  EXPECT_EQ(peer_.reachability(), std::vector<bool>{false});
  EXPECT_TRUE(phone_.status().loggedIn);
  ASSERT_EQ(peer_.messages().size(), 1u);
  EXPECT_TRUE(peer_.messages()[0]->contains("EmployeeObj")) << "the login message";
}

}  // namespace
}  // namespace kestrava::sim
