// The link's delayed answers: their bounds in number and bytes, their hand-over when due, and
// their going at once when dropped; on a manual clock.
#include "sim/stand_ins/delayed_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/testing/capturing_log_sink.h"
#include "core/testing/manual_main_queue.h"

namespace kestrava::sim {
namespace {

using namespace std::chrono_literals;

PlistDictionaryPtr paddedRequest(int n, std::size_t padding) {
  return PlistDictionary::make(
      {{"MenuAction", "ClockIn"}, {"n", n}, {"padding", std::string(padding, 'x')}});
}

struct Delays {
  std::shared_ptr<ManualMainQueue> clock = std::make_shared<ManualMainQueue>();
  std::vector<int> answered;
  std::vector<int> failed;
  DelayedAnswers delayed{clock, [this](PlistDictionaryPtr request, PhoneResponder) {
                           answered.push_back(static_cast<int>(*request->get("n").integer()));
                         }};

  // holdAll holds count requests, noting which were refused.
  void holdAll(int count, std::size_t padding, std::chrono::milliseconds delay) {
    for (int n = 1; n <= count; ++n) {
      PhoneResponder responder([](PlistDictionaryPtr) {}, [](const PhoneError&) {});
      if (!delayed.hold(paddedRequest(n, padding), responder, delay).ok()) failed.push_back(n);
    }
  }
  void advance(std::chrono::milliseconds by) {
    clock->advanceBy(by);
    clock->runUntilIdle();
  }
};

struct BoundCase {
  const char* name;
  std::size_t padding;
  const char* refusal;  // a part of the refusal
};

// Whichever bound a flood meets first, no more is held than it allows, and what is held is
// answered when due, in order.
TEST(DelayedAnswers, HoldNoMoreThanTheirBoundsAndAnswerWhenDue) {
  const BoundCase cases[] = {
      {"small requests meet the count", 2048, "at most 1000 answers"},
      {"large requests meet the bytes", 64 * 1024, "8388608 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogCapture log;
    Delays d;
    const int flood = static_cast<int>(DelayedAnswers::kMaxAnswers) + 500;
    d.holdAll(flood, c.padding, 60s);
    const std::size_t each = DelayedAnswers::requestBytes(paddedRequest(1, c.padding));
    const std::size_t fits =
        std::min(DelayedAnswers::kMaxAnswers, DelayedAnswers::kMaxBytes / each);
    EXPECT_EQ(d.delayed.count(), fits);
    EXPECT_LE(d.delayed.bytes(), DelayedAnswers::kMaxBytes);
    EXPECT_EQ(d.failed.size(), static_cast<std::size_t>(flood) - fits);
    PhoneResponder ignored([](PlistDictionaryPtr) {}, [](const PhoneError&) {});
    const Status refused = d.delayed.hold(paddedRequest(0, c.padding), ignored, 1s);
    EXPECT_NE(refused.message().find(c.refusal), std::string::npos) << refused.message();
    std::size_t lines = 0;
    for (const auto& line : log.sink().lines()) {
      lines += line.find("as many as it keeps") != std::string::npos;
    }
    EXPECT_EQ(lines, 1u) << "a flood is told of in one log line";

    d.advance(60s - 1ms);
    EXPECT_TRUE(d.answered.empty()) << "answered before its delay";
    d.advance(1ms);
    ASSERT_EQ(d.answered.size(), fits);
    EXPECT_EQ(d.answered.front(), 1);
    EXPECT_EQ(d.answered.back(), static_cast<int>(fits));
    EXPECT_EQ(d.delayed.count(), 0u);
    EXPECT_EQ(d.delayed.bytes(), 0u);
    EXPECT_TRUE(d.delayed.hold(paddedRequest(0, c.padding), ignored, 1s).ok())
        << "room again once answered";
  }
}

TEST(DelayedAnswers, DroppedTheyGoAtOnceAndTheirDelaysFindNothing) {
  Delays d;
  d.holdAll(300, 2048, 60s);
  EXPECT_EQ(d.delayed.dropAll(), 300u);
  EXPECT_EQ(d.delayed.count(), 0u);
  EXPECT_EQ(d.delayed.bytes(), 0u);
  d.holdAll(2, 2048, 120s);  // held after the drop: these are answered
  d.advance(120s);
  EXPECT_EQ(d.answered, (std::vector<int>{1, 2}));

  d.delayed.stop();
  d.holdAll(1, 16, 1s);
  EXPECT_EQ(d.failed, (std::vector<int>{1})) << "nothing is held once stopped";
}

TEST(DelayedAnswers, CountTheTextsAndDataTheyHold) {
  const std::size_t small = DelayedAnswers::requestBytes(paddedRequest(1, 0));
  EXPECT_EQ(DelayedAnswers::requestBytes(paddedRequest(1, 4096)), small + 4096);
  auto nested = PlistDictionary::make(
      {{"Data", PlistDictionary::make({{"blob", PlistData{std::vector<std::uint8_t>(1000)}}})}});
  EXPECT_GE(DelayedAnswers::requestBytes(nested), 1000u);
  // A dictionary that holds itself is counted to a nesting, not for ever.
  auto loop = PlistDictionary::makeEditable();
  loop->set("self", PlistValue(loop));
  EXPECT_GT(DelayedAnswers::requestBytes(loop), 0u);
  loop->remove("self");
}

}  // namespace
}  // namespace kestrava::sim
