// The forwarding session keeps the session contract of the session it wraps.
#include "core/phone_session/forwarding_session.h"

#include <gtest/gtest.h>

#include "core/phone_session/in_process_session.h"
#include "tests/core/phone_session/phone_session_contract.h"

namespace kestrava {
namespace {

// Puts a ForwardingSession around an in-process one and runs the shared session contract through
// the wrapper. Calls under test go to the wrapper, while the phone end and flush are reached on
// the inner session, which the harness therefore keeps as well. start must run before the other
// methods, since both pointers are null until then.
struct ForwardingHarness {
  void start(std::chrono::milliseconds replyTimeout) {
    inner_ = std::make_shared<InProcessSession>(replyTimeout);
    session_ = std::make_shared<ForwardingSession>(inner_);
  }
  PhoneSession& session() { return *session_; }
  PhonePeer& phone() { return *inner_->phone(); }
  void flush() { inner_->flush(); }

  std::shared_ptr<InProcessSession> inner_;
  std::shared_ptr<ForwardingSession> session_;
};

}  // namespace

namespace test_support {
INSTANTIATE_TYPED_TEST_SUITE_P(Forwarding, PhoneSessionContract,
                               ::testing::Types<ForwardingHarness>);
}  // namespace test_support

namespace {

TEST(ForwardingSession, DescribesItselfAsTheSessionItWraps) {
  auto inner = std::make_shared<InProcessSession>();
  ForwardingSession session(inner);
  // Activating through the wrapper also shows that the call reaches the inner session.
  session.activateSession();
  EXPECT_EQ(session.describe(), inner->describe());
}

}  // namespace
}  // namespace kestrava
