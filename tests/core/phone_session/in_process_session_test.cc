// The in-process session keeps the session contract, and its phone end works as the phone
// double the other tests drive.
#include "core/phone_session/in_process_session.h"
#include "core/testing/recording_session.h"

#include <gtest/gtest.h>

#include "core/testing/capturing_log_sink.h"
#include "tests/core/phone_session/phone_session_contract.h"

namespace kestrava {
namespace {

// Runs the shared session contract on InProcessSession, then tests its phone end directly.
// Messages pass between a recording delegate on the watch side and the phone object, and flush is
// called before results are checked so that queued work has been delivered. The fixture starts
// from an activated session; the plain tests build their own to cover the time before activation
// and after destruction.
struct InProcessHarness {
  void start(std::chrono::milliseconds replyTimeout) {
    session_ = std::make_shared<InProcessSession>(replyTimeout);
  }
  PhoneSession& session() { return *session_; }
  PhonePeer& phone() { return *session_->phone(); }
  void flush() { session_->flush(); }

  std::shared_ptr<InProcessSession> session_;
};

}  // namespace

namespace test_support {
INSTANTIATE_TYPED_TEST_SUITE_P(InProcess, PhoneSessionContract, ::testing::Types<InProcessHarness>);
}  // namespace test_support

namespace {

using test_support::RecordingSessionDelegate;

class InProcessPhoneTest : public ::testing::Test {
 protected:
  // The delegate is set before activation, and the flush finishes the activation work so that it
  // cannot mix with what a test does.
  void SetUp() override {
    session_->setDelegate(probe_);
    session_->activateSession();
    session_->flush();
  }

  std::shared_ptr<RecordingSessionDelegate> probe_ = std::make_shared<RecordingSessionDelegate>();
  std::shared_ptr<InProcessSession> session_ = std::make_shared<InProcessSession>();
  // Must be declared after session_, because members are initialized in declaration order and this
  // one calls session_->phone().
  std::shared_ptr<InProcessPhone> phone_ = session_->phone();
};

TEST_F(InProcessPhoneTest, HoldsRequestsAndLetsTheTestAnswerThemInOrder) {
  const auto first = PlistDictionary::make({{"GetConfig", "getdata"}});
  const auto second = PlistDictionary::make({{"MenuAction", "ClockIn"}});
  const int a = probe_->send(*session_, first);
  const int b = probe_->send(*session_, second);
  session_->flush();
  EXPECT_EQ(probe_->answerCount(), 0u) << "nothing is answered on its own";
  ASSERT_EQ(phone_->unansweredCount(), 2u);
  EXPECT_EQ(phone_->unanswered()[0].message, first);
  EXPECT_EQ(phone_->unanswered()[1].message, second);

  EXPECT_TRUE(phone_->replyToOldest(PlistDictionary::make({{"isLoggedIn", "No"}})));
  EXPECT_TRUE(phone_->failOldest(PhoneError{PhoneError::kCodeDeliveryFailed, "gone"}));
  EXPECT_FALSE(phone_->replyToOldest(PlistDictionary::make()));
  session_->flush();

  ASSERT_EQ(probe_->answersFor(a).size(), 1u);
  EXPECT_TRUE(probe_->answersFor(a)[0].reply.has_value());
  ASSERT_EQ(probe_->answersFor(b).size(), 1u);
  EXPECT_TRUE(probe_->answersFor(b)[0].error.has_value());
  EXPECT_EQ(phone_->unansweredCount(), 0u);
}

// The recording session of the tests keeps what reached the phone, in order, and forwards it.
TEST_F(InProcessPhoneTest, ARecordingSessionKeepsTheRequestsThatReachedThePhoneInOrder) {
  RecordingSession recorder(session_);
  EXPECT_EQ(recorder.lastRequest(), nullptr);
  const auto first = PlistDictionary::make({{"n", 1}});
  const auto second = PlistDictionary::make({{"n", 2}});
  phone_->setReachable(false);
  const int refused = probe_->send(recorder, PlistDictionary::make({{"n", 0}}));
  phone_->setReachable(true);
  probe_->send(recorder, first);
  probe_->send(recorder, second);
  session_->flush();
  EXPECT_EQ(recorder.requests(), (std::vector<PlistDictionaryPtr>{first, second}));
  EXPECT_EQ(recorder.lastRequest(), second);
  EXPECT_EQ(phone_->unansweredCount(), 2u) << "both were forwarded to the phone";
  ASSERT_EQ(probe_->answersFor(refused).size(), 1u);
  EXPECT_TRUE(probe_->answersFor(refused)[0].error.has_value());
}

TEST_F(InProcessPhoneTest, HeldRequestsCanBeAnsweredOutOfOrderAndAnEmptyReplyIsADictionary) {
  const int a = probe_->send(*session_, PlistDictionary::make({{"n", 1}}));
  const int b = probe_->send(*session_, PlistDictionary::make({{"n", 2}}));
  session_->flush();
  auto held = phone_->unanswered();
  ASSERT_EQ(held.size(), 2u);
  // Replies to the second request while the first stays open. The null reply must arrive as a
  // non-null dictionary, so a delegate can tell it from an error.
  held[1].responder.reply(nullptr);
  session_->flush();
  EXPECT_EQ(phone_->unansweredCount(), 1u);
  ASSERT_EQ(probe_->answersFor(b).size(), 1u);
  ASSERT_TRUE(probe_->answersFor(b)[0].reply.has_value());
  EXPECT_NE(*probe_->answersFor(b)[0].reply, nullptr);
  EXPECT_TRUE(probe_->answersFor(a).empty());
}

// Receiving a message is not a reply: the delegate records it, yet the phone's count of watch
// replies stays at zero.
TEST_F(InProcessPhoneTest, WatchNeverAnswersAPhoneMessageUnlessItsDelegateDoes) {
  phone_->sendMessageToWatch(PlistDictionary::make({{"Method", "RestartWatch"}}));
  session_->flush();
  EXPECT_EQ(probe_->messages().size(), 1u);
  EXPECT_EQ(phone_->watchReplyCount(), 0u);
}

TEST(InProcessSession, IsUnreachableAndDropsPhoneMessagesUntilActivated) {
  ScopedLogCapture log;
  auto probe = std::make_shared<RecordingSessionDelegate>();
  auto session = std::make_shared<InProcessSession>();
  session->setDelegate(probe);
  EXPECT_FALSE(session->isReachable());

  // Before activation the three kinds of traffic fare differently: a watch request fails with
  // kCodeNotReachable, a phone message is dropped and logged, and a context is held, with ctx 2
  // replacing ctx 1.
  const int n = probe->send(*session, PlistDictionary::make({{"GetConfig", "getdata"}}));
  session->phone()->sendMessageToWatch(PlistDictionary::make({{"isMealStarted", "1"}}));
  session->phone()->sendApplicationContext(PlistDictionary::make({{"ctx", 1}}));
  session->phone()->sendApplicationContext(PlistDictionary::make({{"ctx", 2}}));
  session->flush();
  ASSERT_EQ(probe->answersFor(n).size(), 1u);
  EXPECT_EQ(probe->answersFor(n)[0].error->code, PhoneError::kCodeNotReachable);
  EXPECT_TRUE(probe->messages().empty());
  EXPECT_TRUE(log.sink().contains("dropped"));

  session->activateSession();
  session->flush();
  EXPECT_TRUE(session->isReachable());
  ASSERT_EQ(probe->contexts().size(), 1u) << "only the latest context waits for activation";
  EXPECT_TRUE(probe->contexts()[0]->get("ctx") == PlistValue(2));
}

TEST(InProcessSession, DestroyingTheSessionFailsWhatIsInFlight) {
  auto probe = std::make_shared<RecordingSessionDelegate>();
  auto session = std::make_shared<InProcessSession>();
  session->setDelegate(probe);
  session->activateSession();
  const int n = probe->send(*session, PlistDictionary::make({{"GetConfig", "getdata"}}));
  // Holding the phone separately keeps it usable after the session is gone. The flush then brings
  // the request to the phone, so it is still waiting for an answer when the session is destroyed.
  auto phone = session->phone();
  session->flush();
  session.reset();

  ASSERT_EQ(probe->answersFor(n).size(), 1u);
  EXPECT_EQ(probe->answersFor(n)[0].error->code, PhoneError::kCodeDeliveryFailed);
  // The destroyed session has already failed the request, so a late reply finds nothing to answer
  // and returns false.
  EXPECT_FALSE(phone->replyToOldest(PlistDictionary::make()));
}

// The exact text is fixed here, including the change of activationState from 0 to 2 as soon as
// activateSession returns, with no flush between.
TEST(InProcessSession, DescribesItselfForTheLog) {
  InProcessSession session;
  EXPECT_EQ(session.describe(), "<InProcessSession: activationState = 0, reachable = NO>");
  session.activateSession();
  EXPECT_EQ(session.describe(), "<InProcessSession: activationState = 2, reachable = YES>");
}

}  // namespace
}  // namespace kestrava
