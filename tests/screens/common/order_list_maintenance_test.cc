// Tests of the order list maintenance: one segment's new action in the cached segments, and the
// marking of running segments as stopped.
#include "screens/common/order_list_maintenance.h"

#include <gtest/gtest.h>

#include "core/readings.h"

namespace kestrava {
namespace {

// Exercises the functions that write a segment's action into the cached list held by an
// ExtensionDelegate. A test builds records, installs them as soarray, calls
// updateordersArraywithdict through apply or updateordersArray directly, then reads the result
// back by index. Besides values, the tests compare pointers, because it matters whether the list
// and its records are the same objects or copies. The last test stands apart and checks how
// getUTCdatefromstring turns planned times into instants.
PlistDictionaryPtr record(const char* no, const char* seg, const char* start, const char* end,
                          const char* action, const char* status = nullptr) {
  auto r = PlistDictionary::makeEditable({{"ServiceOrderNo", no},
                                          {"ServiceOrderSegmentNo", seg},
                                          {"EstimatedStartTime", start},
                                          {"EstimatedEndTime", end},
                                          {"Action", action},
                                          {"IsSegmentStarted", "false"}});
  // With no status the key stays absent instead of holding an empty value, so a test can use
  // contains to see whether the update added it.
  if (status) r->set("ServiceOrderStatus", status);
  return r;
}

constexpr const char* kStart = "2024-03-15T08:00:00";
constexpr const char* kEnd = "2024-03-15T10:00:00";

class OrderListTest : public ::testing::Test {
 protected:
  // cache installs records as soarray and returns that list.
  PlistArrayPtr cache(std::vector<PlistDictionaryPtr> records) {
    // The list holds the caller's own dictionaries, not copies, so a test can keep its pointers
    // and later compare them with what is cached.
    std::vector<PlistValue> items(records.begin(), records.end());
    auto list = PlistArray::makeEditable(std::move(items));
    state_.setSoarray(list);
    return list;
  }
  PlistDictionaryPtr cached(std::size_t i) { return state_.soarray()->at(i).dictionary(); }
  void apply(const PlistDictionaryPtr& target, const PlistValue& action) {
    updateordersArraywithdict(state_, target, action, state_.soarray());
  }

  ExtensionDelegate state_;
};

TEST_F(OrderListTest, AnEmptyOrAbsentCacheIsLeftAsItWas) {
  auto target = record("100", "1", kStart, kEnd, "Unactioned");
  for (const char* action : {"Accepted", "Completed"}) {
    state_.setSoarray(nullptr);
    apply(target, action);
    EXPECT_EQ(state_.soarray(), nullptr) << action;
    auto empty = cache({});
    apply(target, action);
    // Compares list pointers: a fresh empty list in place of this one would fail.
    EXPECT_EQ(state_.soarray(), empty) << action;
  }
}

TEST_F(OrderListTest, AOneSegmentChangeReplacesOnlyTheRecordWithTheSamePlannedTimes) {
  auto early = record("100", "1", kStart, kEnd, "Unactioned");
  auto late = record("100", "1", "2024-03-16T08:00:00", kEnd, "Unactioned");
  auto other = record("200", "1", kStart, kEnd, "Unactioned");
  auto old = cache({early, late, other});
  // Matches late in number, segment and start on 16 March; early differs in the day and other in
  // the number, so exactly one record fits.
  auto target = record("100", "1", "2024-03-16T08:00:00", kEnd, "Unactioned");

  apply(target, "Accepted");

  // The update installs a new list, so code still holding the old one keeps seeing the records as
  // they were.
  ASSERT_NE(state_.soarray(), old);
  EXPECT_EQ(cached(0), early) << "records that do not change stay the very same";
  EXPECT_EQ(cached(2), other);
  EXPECT_NE(cached(1), late);
  EXPECT_TRUE(isText(cached(1)->get("Action"), "Accepted"));
  EXPECT_TRUE(isText(late->get("Action"), "Unactioned")) << "the old record is not changed";
  EXPECT_TRUE(isText(target->get("Action"), "Unactioned")) << "the target is not changed";
  EXPECT_TRUE(cached(1)->isEditable());
}

TEST_F(OrderListTest, ACompletionChangesEveryRecordOfTheSegmentWhateverItsTimes) {
  auto a = record("100", "1", kStart, kEnd, "Started");
  auto b = record("100", "1", "2024-03-16T08:00:00", kEnd, "Accepted");
  auto c = record("200", "1", kStart, kEnd, "Accepted");
  cache({a, b, c});

  // The target carries a's times, yet b, planned a day later, is completed too: number and segment
  // alone decide here.
  apply(record("100", "1", kStart, kEnd, "Started"), "Completed");

  for (std::size_t i : {0u, 1u}) {
    EXPECT_TRUE(isText(cached(i)->get("Action"), "Completed")) << i;
    EXPECT_TRUE(isText(cached(i)->get("ServiceOrderStatus"), "Complete")) << i;
  }
  EXPECT_TRUE(isText(cached(2)->get("Action"), "Accepted"));
  EXPECT_NE(cached(2), c) << "every record is a copy after such an answer";
  EXPECT_TRUE(isText(a->get("Action"), "Started"));
}

// A null status caches a record without ServiceOrderStatus, and a null expectedStatus demands that
// the key is still absent afterwards.
struct OneRecordCase {
  const char* name;
  const char* action;
  const char* status;
  const char* expectedAction;
  const char* expectedStarted;
  const char* expectedStatus;
};

class OrderListOneRecord : public OrderListTest,
                           public ::testing::WithParamInterface<OneRecordCase> {};

TEST_P(OrderListOneRecord, WritesTheActionAndWhatGoesWithIt) {
  const auto& c = GetParam();
  cache({record("100", "1", kStart, kEnd, "Accepted", c.status)});
  // Target and cached record agree in number, segment and times, so a match is certain and only
  // the action and the earlier status vary.
  apply(record("100", "1", kStart, kEnd, "Accepted"), c.action);
  EXPECT_TRUE(isText(cached(0)->get("Action"), c.expectedAction)) << describe(cached(0));
  EXPECT_TRUE(isText(cached(0)->get("IsSegmentStarted"), c.expectedStarted));
  if (c.expectedStatus) {
    EXPECT_TRUE(isText(cached(0)->get("ServiceOrderStatus"), c.expectedStatus));
  } else {
    EXPECT_FALSE(cached(0)->contains("ServiceOrderStatus"));
  }
}

// Started is the one action here that sets IsSegmentStarted to true. The action written can differ
// from the one asked for: Stopped on an order whose status is Complete is stored as Completed.
// Completed and Unactioned also write a status, while Started, Stopped and Rejected add none.
INSTANTIATE_TEST_SUITE_P(
    Actions, OrderListOneRecord,
    ::testing::Values(OneRecordCase{"Started", "Started", nullptr, "Started", "true", nullptr},
                      OneRecordCase{"Stopped", "Stopped", nullptr, "Stopped", "false", nullptr},
                      OneRecordCase{"StoppedOfACompleteOrder", "Stopped", "Complete", "Completed",
                                    "false", "Complete"},
                      OneRecordCase{"Rejected", "Rejected", nullptr, "Rejected", "false", nullptr},
                      OneRecordCase{"UnactionedMarksItReleased", "Unactioned", nullptr,
                                    "Unactioned", "false", "Realesed"},
                      OneRecordCase{"Completed", "Completed", nullptr, "Completed", "false",
                                    "Complete"}),
    [](const ::testing::TestParamInfo<OneRecordCase>& param) {
      return std::string(param.param.name);
    });

struct NoMatchCase {
  const char* name;
  PlistDictionaryPtr cachedRecord;
  PlistDictionaryPtr target;
};

class OrderListNoMatch : public OrderListTest, public ::testing::WithParamInterface<NoMatchCase> {};

TEST_P(OrderListNoMatch, LeavesTheCacheAsItWas) {
  auto list = cache({GetParam().cachedRecord});
  apply(GetParam().target, "Accepted");
  EXPECT_EQ(state_.soarray(), list);
  EXPECT_TRUE(isText(cached(0)->get("Action"), "Unactioned"));
}

// Each row breaks the match in one way. A blank before the target's number counts, though blanks
// around a cached number do not. The malformed start is identical on both sides and still fails,
// so equal text is not enough. In the last row only the ends differ, 10:00 against 11:00.
INSTANTIATE_TEST_SUITE_P(
    Records, OrderListNoMatch,
    ::testing::Values(NoMatchCase{"TargetNumberWithALeadingBlank",
                                  record("100", "1", kStart, kEnd, "Unactioned"),
                                  record(" 100", "1", kStart, kEnd, "Unactioned")},
                      NoMatchCase{"OtherSegment", record("100", "1", kStart, kEnd, "Unactioned"),
                                  record("100", "2", kStart, kEnd, "Unactioned")},
                      NoMatchCase{"MalformedPlannedStart",
                                  record("100", "1", "2024-03-15 08:00:00", kEnd, "Unactioned"),
                                  record("100", "1", "2024-03-15 08:00:00", kEnd, "Unactioned")},
                      NoMatchCase{"OtherPlannedEnd", record("100", "1", kStart, kEnd, "Unactioned"),
                                  record("100", "1", kStart, "2024-03-15T11:00:00", "Unactioned")}),
    [](const ::testing::TestParamInfo<NoMatchCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(OrderListTest, CachedNumbersAreNormalisedAndSecondsDoNotCount) {
  // The cached number is trimmed to 100, and 08:00:59 and 08:00:01 both count as 08:00, so the
  // records match.
  cache({record("  100 ", "1", "2024-03-15T08:00:59", kEnd, "Unactioned")});
  apply(record("100", "1", "2024-03-15T08:00:01", kEnd, "Unactioned"), "Accepted");
  EXPECT_TRUE(isText(cached(0)->get("Action"), "Accepted"));
}

TEST_F(OrderListTest, AnOutcomeWithoutActionChangesNothing) {
  auto list = cache({record("100", "1", kStart, kEnd, "Started")});
  // The target would match, so the empty action alone is what prevents a change.
  apply(record("100", "1", kStart, kEnd, "Started"), PlistValue());
  EXPECT_EQ(state_.soarray(), list);
  EXPECT_TRUE(isText(cached(0)->get("Action"), "Started"));
  EXPECT_FALSE(cached(0)->contains("ServiceOrderStatus"));
}

TEST_F(OrderListTest, MarkingRunningSegmentsStopsEveryStartedRecordInPlace) {
  auto a = record("1", "1", kStart, kEnd, "Started");
  auto b = record("2", "1", kStart, kEnd, "Started", "Complete");
  auto c = record("3", "1", kStart, kEnd, "Accepted");
  auto d = record("4", "1", kStart, kEnd, "Stopped");
  a->set("IsSegmentStarted", "true");
  b->set("IsSegmentStarted", "true");
  // Its flag says started but its Action is Accepted; it stays as it is because the Action, not
  // the flag, selects a record.
  c->set("IsSegmentStarted", "true");
  cache({a, b, c, d});

  updateordersArray(state_);

  EXPECT_TRUE(isText(a->get("Action"), "Stopped"));
  EXPECT_TRUE(isText(a->get("IsSegmentStarted"), "false"));
  EXPECT_TRUE(isText(b->get("Action"), "Completed"));
  EXPECT_TRUE(isText(c->get("Action"), "Accepted"));
  EXPECT_TRUE(isText(c->get("IsSegmentStarted"), "true")) << "only started records change";
  EXPECT_TRUE(isText(d->get("Action"), "Stopped"));
}

TEST_F(OrderListTest, PlannedTimesBecomeInstantsWithTheTechniciansOffset) {
  const PlistValue planned("2024-03-15T14:05:09");
  auto utc = getUTCdatefromstring(&state_, planned);
  ASSERT_TRUE(utc.has_value());
  state_.setEmpdict(PlistDictionary::make({{"TimeZoneOffset", "3600"}}));
  auto shifted = getUTCdatefromstring(&state_, planned);
  ASSERT_TRUE(shifted.has_value());
  // Planned times are local: an offset of one hour puts the same clock time 3600 s earlier as an
  // instant, which is 3,600,000,000 microseconds. The LL keeps the product from overflowing a
  // 32-bit int.
  EXPECT_EQ(utc->microsSinceUnixEpoch - shifted->microsSinceUnixEpoch, 3600LL * 1000000);
  EXPECT_EQ(utc->microsSinceUnixEpoch % 60000000, 0) << "seconds are dropped";
  // A number is refused even when its digits look like a date, and so is text in another layout;
  // the second call also passes a null state.
  EXPECT_FALSE(getUTCdatefromstring(&state_, PlistValue(20240315)).has_value());
  EXPECT_FALSE(getUTCdatefromstring(nullptr, PlistValue("15/03/2024")).has_value());
}

}  // namespace
}  // namespace kestrava
