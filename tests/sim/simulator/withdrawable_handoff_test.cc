// The withdrawable hand-off: taken work is waited for to its end, work not taken in time is
// withdrawn and never runs.
#include "sim/simulator/withdrawable_handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace kestrava::sim {
namespace {

using Handoff = WithdrawableHandoff<std::string>;
using std::chrono::steady_clock;

// Leaves the worker thread ample time to be scheduled; were it to run out first, the wait would
// give kWithdrawn or kRunning instead of kDone.
constexpr auto kDeadline = std::chrono::seconds(10);

TEST(WithdrawableHandoff, WorkTakenInTimeGivesItsOutcome) {
  auto handoff = std::make_shared<Handoff>();
  std::jthread worker([handoff] {
    if (handoff->take()) handoff->finish("done");
  });
  EXPECT_EQ(handoff->waitOrWithdraw(steady_clock::now() + kDeadline), Handoff::kDone);
  EXPECT_EQ(handoff->waitForValue(), "done");
}

TEST(WithdrawableHandoff, WorkNotTakenByTheDeadlineIsWithdrawnAndNeverTaken) {
  auto handoff = std::make_shared<Handoff>();
  EXPECT_FALSE(handoff->withdrawn());
  // A deadline of now has passed once it is checked, so the withdrawal needs no sleep and no
  // second thread.
  EXPECT_EQ(handoff->waitOrWithdraw(steady_clock::now()), Handoff::kWithdrawn);
  EXPECT_TRUE(handoff->withdrawn());
  EXPECT_FALSE(handoff->take()) << "a withdrawn task must not run";
}

TEST(WithdrawableHandoff, WorkTakenButNotFinishedByTheDeadlineIsWaitedFor) {
  auto handoff = std::make_shared<Handoff>();
  // Taking on this thread before the wait fixes the order: the expired deadline finds the work
  // already taken.
  ASSERT_TRUE(handoff->take());
  EXPECT_EQ(handoff->waitOrWithdraw(steady_clock::now()), Handoff::kRunning);
  EXPECT_FALSE(handoff->withdrawn()) << "running work is not withdrawn";
  // Started only after kRunning was seen, so finish cannot come before the deadline; waitForValue
  // has no deadline of its own.
  std::jthread worker([handoff] { handoff->finish("late"); });
  EXPECT_EQ(handoff->waitForValue(), "late");
}

}  // namespace
}  // namespace kestrava::sim
