// The link's conditions: their text form, their seeded draws, and what the watch meets under each
// (a late reply, a time-out, an unreachable phone), with the phone's delays on a manual clock.
#include "sim/stand_ins/link_conditions.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/phone_session/in_process_session.h"
#include "core/testing/manual_main_queue.h"
#include "sim/stand_ins/phone_stand_in.h"
#include "tests/support/collector.h"

namespace kestrava::sim {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

LinkConditions custom(milliseconds delay, milliseconds jitter, int unanswered, std::uint32_t seed) {
  LinkConditions c;
  c.delay = delay;
  c.jitter = jitter;
  c.unansweredPercent = unanswered;
  c.seed = seed;
  return c;
}

struct TextCase {
  const char* text;
  std::optional<LinkConditions> read;
  const char* error = nullptr;  // a part of the refusal
};

TEST(LinkConditions, TextFormReadsPresetsAndSettings) {
  const LinkConditions slow = linkPreset("slow").value();
  LinkConditions slowFast = slow;
  slowFast.delay = 100ms;
  LinkConditions flaky7 = linkPreset("flaky").value();
  flaky7.seed = 7;
  const TextCase cases[] = {
      {"slow", slow},
      {" flaky seed=7 ", flaky7},
      {"slow delay=100", slowFast},
      {"delay=1500, jitter=300 unanswered=10%", custom(1500ms, 300ms, 10, 1)},
      {"out-of-range", linkPreset("out-of-range").value()},
      {"", std::nullopt, "no conditions given"},
      {"fast", std::nullopt, "no link preset \"fast\" (there are good, slow, flaky, out-of-range)"},
      {"delay=abc", std::nullopt, "delay: \"abc\" is not a whole number"},
      {"delay=60001", std::nullopt, "the delay must be 0 to 60000 ms"},
      {"jitter=99999999999999999999", std::nullopt, "not a whole number"},
      {"unanswered=101", std::nullopt, "0 to 100 %"},
      {"speed=3", std::nullopt, "unknown setting \"speed\""},
  };
  for (const auto& c : cases) {
    const auto read = parseLinkConditions(c.text);
    if (c.read) {
      ASSERT_TRUE(read.ok()) << c.text << ": " << read.message();
      EXPECT_EQ(read.value(), *c.read) << c.text;
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_NE(read.message().find(c.error), std::string::npos) << read.message();
    }
  }
}

TEST(LinkConditions, DescribeNamesThePresetAndWhatItDoes) {
  EXPECT_EQ(describe(linkPreset("good").value()), "good: answers at once");
  EXPECT_EQ(describe(linkPreset("slow").value()), "slow: answers after 1800-2200 ms");
  EXPECT_EQ(describe(linkPreset("flaky").value()),
            "flaky: answers after 500-1500 ms, 20 % never answered (seed 1)");
  EXPECT_EQ(describe(linkPreset("out-of-range").value()),
            "out-of-range: the watch finds the phone unreachable");
  LinkConditions slowSeed = linkPreset("slow").value();
  slowSeed.seed = 9;
  EXPECT_EQ(presetName(slowSeed), "slow") << "the seed does not make a preset custom";
  EXPECT_EQ(describe(custom(250ms, 0ms, 0, 1)), "custom: answers after 250 ms");
}

// The same seed gives the same fates, request by request; the shares and spreads are those asked.
TEST(LinkDraws, AreTheSameForTheSameSeedAndKeepToTheirBounds) {
  const LinkConditions flaky = linkPreset("flaky").value();
  LinkConditions otherSeed = flaky;
  otherSeed.seed = 2;
  LinkDraws a(flaky), b(flaky), c(otherSeed);
  int unanswered = 0;
  bool differs = false;
  milliseconds least = 1h, most = 0ms;
  for (int i = 0; i < 1000; ++i) {
    const LinkDecision x = a.next(), y = b.next(), z = c.next();
    EXPECT_EQ(x.unanswered, y.unanswered);
    EXPECT_EQ(x.delay, y.delay);
    differs = differs || x.unanswered != z.unanswered || x.delay != z.delay;
    if (x.unanswered) {
      ++unanswered;
      continue;
    }
    least = std::min(least, x.delay);
    most = std::max(most, x.delay);
  }
  EXPECT_TRUE(differs) << "another seed, other fates";
  EXPECT_GT(unanswered, 150);
  EXPECT_LT(unanswered, 250);
  EXPECT_GE(least, 500ms);
  EXPECT_LT(least, 550ms);
  EXPECT_LE(most, 1500ms);
  EXPECT_GT(most, 1450ms);

  LinkDraws never(custom(0ms, 0ms, 0, 1)), always(custom(0ms, 0ms, 100, 1));
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(never.next().plain());
    EXPECT_TRUE(always.next().unanswered);
  }
}

// WatchSide is the watch's in-process session to a phone stand-in (clocked out, logged in) whose
// delayed answers wait on a manual clock; it asks the phone to clock in and notes the outcome.
class WatchSide {
 public:
  explicit WatchSide(milliseconds replyTimeout)
      : session_(replyTimeout),
        clock_(std::make_shared<ManualMainQueue>()),
        phone_(*session_.phone(), dataSet(), makeFixedWatchTexts({}), clock_) {
    session_.activateSession();
    session_.flush();
  }

  static PhoneDataSet dataSet() {
    auto data = parsePhoneDataSet(
        R"({"EmployeeObj": {"IsClockedIn": "false"}, "SettingsObj": {}, "segments": []})",
        "clocked_out.json");
    EXPECT_TRUE(data.ok()) << data.message();
    return std::move(data).value();
  }

  struct Outcome {
    bool replied = false;
    std::optional<PhoneError> error;
  };

  void clockIn() {
    session_.sendMessage(
        PlistDictionary::make({{"MenuAction", "ClockIn"}}),
        [this](PlistDictionaryPtr) {
          note(Outcome{true, std::nullopt});
        },
        [this](const PhoneError& e) {
          note(Outcome{false, e});
        });
    session_.flush();
  }
  // outcome: what the watch got so far.
  std::optional<Outcome> outcome() {
    const auto all = outcomes_.items();
    return all.empty() ? std::nullopt : std::optional(all.back());
  }
  // waitForOutcome waits for the watch's time-out, the one thing here on the real clock.
  std::optional<Outcome> waitForOutcome() {
    outcomes_.eventuallyHolds(1);
    return outcome();
  }
  // advance moves the phone's clock on and lets what fell due reach the watch.
  void advance(milliseconds by) {
    clock_->advanceBy(by);
    clock_->runUntilIdle();
    session_.flush();
  }

  InProcessSession& session() { return session_; }
  PhoneStandIn& phone() { return phone_; }

 private:
  void note(Outcome o) { outcomes_.add(std::move(o)); }

  // First, so that a handler the closing session still runs finds it.
  test_support::Collector<Outcome> outcomes_;
  InProcessSession session_;
  std::shared_ptr<ManualMainQueue> clock_;
  PhoneStandIn phone_;
};

enum class Seen { kReplyAtOnce, kReplyAfterTheDelay, kTimedOut, kNotReachable };

struct WatchCase {
  const char* name;
  const char* conditions;
  Seen seen;
  bool phoneCarriesItOut;
};

void PrintTo(const WatchCase& c, std::ostream* os) {
  *os << c.name;
}

class UnderConditions : public testing::TestWithParam<WatchCase> {};

TEST_P(UnderConditions, TheWatchMeetsWhatTheConditionsSay) {
  const WatchCase& c = GetParam();
  const auto conditions = parseLinkConditions(c.conditions);
  ASSERT_TRUE(conditions.ok()) << conditions.message();
  // Only the time-out runs on the real clock: short where it is the expected end, else far off.
  WatchSide watch(c.seen == Seen::kTimedOut ? 100ms : 60s);
  watch.phone().setLinkConditions(conditions.value());
  watch.session().flush();
  EXPECT_EQ(watch.session().isReachable(), c.seen != Seen::kNotReachable);
  watch.clockIn();

  switch (c.seen) {
    case Seen::kReplyAtOnce:
      ASSERT_TRUE(watch.outcome());
      EXPECT_TRUE(watch.outcome()->replied);
      break;
    case Seen::kReplyAfterTheDelay: {
      const LinkConditions& l = conditions.value();
      watch.advance(l.delay - 1ms);
      EXPECT_FALSE(watch.outcome()) << "answered before the least delay";
      EXPECT_FALSE(watch.phone().status().clockedIn) << "the phone acts on it only when it answers";
      watch.advance(l.jitter + 1ms);
      ASSERT_TRUE(watch.outcome()) << "no answer by the most delay";
      EXPECT_TRUE(watch.outcome()->replied);
      break;
    }
    case Seen::kTimedOut: {
      const auto outcome = watch.waitForOutcome();
      ASSERT_TRUE(outcome);
      ASSERT_TRUE(outcome->error);
      EXPECT_EQ(outcome->error->code, PhoneError::kCodeReplyTimedOut);
      break;
    }
    case Seen::kNotReachable: {
      const auto outcome = watch.waitForOutcome();
      ASSERT_TRUE(outcome);
      ASSERT_TRUE(outcome->error);
      EXPECT_EQ(outcome->error->code, PhoneError::kCodeNotReachable);
      break;
    }
  }
  watch.advance(LinkConditions::kMaxDelay * 2);
  EXPECT_EQ(watch.phone().status().clockedIn, c.phoneCarriesItOut);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnderConditions,
    testing::Values(WatchCase{"Good", "good", Seen::kReplyAtOnce, true},
                    WatchCase{"Slow", "slow", Seen::kReplyAfterTheDelay, true},
                    WatchCase{"FixedDelay", "delay=300", Seen::kReplyAfterTheDelay, true},
                    WatchCase{"NeverAnswered", "unanswered=100", Seen::kTimedOut, false},
                    WatchCase{"OutOfRange", "out-of-range", Seen::kNotReachable, false}),
    [](const testing::TestParamInfo<WatchCase>& param) { return param.param.name; });

// A request delayed when the phone goes out of range was lost on the way: the watch fails it at
// once, and the phone never carries it out, even back in range.
TEST(UnderConditions, ADelayedRequestIsLostWhenThePhoneGoesOutOfRange) {
  WatchSide watch(60s);
  watch.phone().setLinkConditions(linkPreset("slow").value());
  watch.clockIn();
  EXPECT_FALSE(watch.outcome());

  watch.phone().setLinkConditions(linkPreset("out-of-range").value());
  const auto outcome = watch.waitForOutcome();
  ASSERT_TRUE(outcome && outcome->error);
  EXPECT_EQ(outcome->error->code, PhoneError::kCodeNotReachable);
  EXPECT_TRUE(watch.phone().linkConditions().outOfRange);

  watch.phone().setLinkConditions(linkPreset("good").value());
  EXPECT_TRUE(watch.session().isReachable());
  watch.advance(LinkConditions::kMaxDelay);
  EXPECT_FALSE(watch.phone().status().clockedIn);
}

// The reachable switch and out of range are one: either shows in the other.
TEST(UnderConditions, TheReachableSwitchIsOutOfRange) {
  WatchSide watch(60s);
  watch.phone().setLinkConditions(linkPreset("slow").value());
  watch.phone().setReachable(false);
  LinkConditions expected = linkPreset("slow").value();
  expected.outOfRange = true;
  EXPECT_EQ(watch.phone().linkConditions(), expected);
  EXPECT_FALSE(watch.phone().status().reachable);
  watch.session().flush();
  EXPECT_FALSE(watch.session().isReachable());
}

}  // namespace
}  // namespace kestrava::sim
