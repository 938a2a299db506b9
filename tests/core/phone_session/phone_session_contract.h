// The guarantees every PhoneSession implementation keeps, as a typed test suite. Instantiate it
// with a harness for the implementation:
//
//   struct MyHarness {
//     // Builds a linked watch session and phone peer; replyTimeout is the session's setting.
//     void start(std::chrono::milliseconds replyTimeout);
//     PhoneSession& session();
//     PhonePeer& phone();
//     // Returns once everything already sent either way has been delivered and handled.
//     void flush();
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, PhoneSessionContract, ::testing::Types<MyHarness>);
//
// The harness is default-constructed per test and destroyed after it; destroying it must end the
// session (requests still in flight may fail then).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/phone_session/phone_peer.h"
#include "core/phone_session/phone_session.h"
#include "core/plist_value.h"
#include "core/testing/capturing_log_sink.h"
#include "tests/support/collector.h"
#include "tests/support/recording_session_delegate.h"

namespace kestrava::test_support {

// PhoneProbe drives the peer: it answers every request at once, or holds them for the test.
class PhoneProbe {
 public:
  using Answerer = std::function<void(PlistDictionaryPtr request, PhoneResponder responder)>;

  void install(PhonePeer& phone, Answerer answerer) {
    phone.setRequestHandler([this, answerer](PlistDictionaryPtr request, PhoneResponder r) {
      received_.add(Received{request, r});
      if (answerer) answerer(std::move(request), std::move(r));
    });
  }
  // echo replies {"Echo": the request}.
  void echo(PhonePeer& phone) {
    install(phone, [](PlistDictionaryPtr request, PhoneResponder r) {
      r.reply(PlistDictionary::make({{"Echo", request}}));
    });
  }
  void hold(PhonePeer& phone) { install(phone, nullptr); }

  bool waitForRequests(std::size_t n) { return received_.eventuallyHolds(n); }
  std::size_t requestCount() const { return received_.size(); }
  std::vector<PhoneResponder> responders() const {
    std::vector<PhoneResponder> out;
    for (const auto& r : received_.items()) out.push_back(r.responder);
    return out;
  }

 private:
  struct Received {
    PlistDictionaryPtr request;
    PhoneResponder responder;
  };
  Collector<Received> received_;
};

// Each test calls start() itself, because the reply time-out differs between them; until then the
// harness has not been told to link anything.
template <typename Harness>
class PhoneSessionContract : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kLongTimeout{120000};

  // start links a fresh session and peer and activates the session with the probe as delegate.
  void start(std::chrono::milliseconds replyTimeout = kLongTimeout) {
    harness_.start(replyTimeout);
    // The delegate goes in before activation so that the activation report has somewhere to go;
    // the wait below depends on seeing it.
    session().setDelegate(probe_);
    session().activateSession();
    ASSERT_TRUE(probe_->waitUntil([](const auto& c) { return c.activations >= 1; }));
    // Start-up traffic is drained here, so a test begins with nothing from the linking still on
    // its way.
    harness_.flush();
  }

  PhoneSession& session() { return harness_.session(); }
  PhonePeer& phone() { return harness_.phone(); }

  // The one thread on which every call ran, checked to be none of the test's own.
  void expectOneDeliveryThread() {
    // Exactly one thread is demanded, so the check also fails if no call was recorded at all. It
    // must run on the test's own thread, because that is the identity the delivery thread is
    // compared with.
    const auto threads = probe_->threads();
    ASSERT_EQ(threads.size(), 1u) << "calls ran on " << threads.size() << " threads";
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_FALSE(probe_->overlapped()) << "two calls ran at once";
  }

  static PlistDictionaryPtr request(std::string_view value) {
    return PlistDictionary::make({{"MenuAction", std::string(value)}});
  }

  // Declared before the harness, so that they outlive the session's last calls.
  std::shared_ptr<RecordingSessionDelegate> probe_ = std::make_shared<RecordingSessionDelegate>();
  PhoneProbe phoneProbe_;
  Harness harness_;
};

TYPED_TEST_SUITE_P(PhoneSessionContract);

TYPED_TEST_P(PhoneSessionContract, ActivationIsReportedAndRepeatingItDoesNoHarm) {
  this->start();
  this->session().activateSession();
  ASSERT_TRUE(this->probe_->waitUntil([](const auto& c) { return c.activations >= 2; }));
  for (auto state : this->probe_->activations()) EXPECT_EQ(state, ActivationState::kActivated);
  EXPECT_TRUE(this->session().isReachable());
  this->phoneProbe_.echo(this->phone());
  const int n = this->probe_->send(this->session(), this->request("ClockIn"));
  ASSERT_TRUE(this->probe_->waitUntil([](const auto& c) { return c.answers >= 1; }));
  EXPECT_TRUE(this->probe_->answersFor(n).at(0).reply.has_value());
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, ReplyRunsOnlyTheReplyHandler) {
  this->start();
  this->phoneProbe_.echo(this->phone());
  const int n = this->probe_->send(this->session(), this->request("ClockIn"));
  ASSERT_TRUE(this->probe_->waitUntil([](const auto& c) { return c.answers >= 1; }));
  // One answer has arrived, but a second could still be on its way. Flushing first makes the size
  // check below mean exactly once, not merely at least once.
  this->harness_.flush();

  const auto answers = this->probe_->answersFor(n);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].reply.has_value());
  const auto echoed = (*answers[0].reply)->get("Echo").dictionary();
  ASSERT_NE(echoed, nullptr);
  EXPECT_TRUE(*echoed == *this->request("ClockIn")) << describe(*answers[0].reply);
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, PhoneErrorRunsOnlyTheErrorHandler) {
  this->start();
  this->phoneProbe_.install(this->phone(), [](PlistDictionaryPtr, PhoneResponder r) {
    r.fail(PhoneError{PhoneError::kCodeDeliveryFailed, "phone app crashed"});
  });
  const int n = this->probe_->send(this->session(), this->request("ClockOut"));
  ASSERT_TRUE(this->probe_->waitUntil([](const auto& c) { return c.answers >= 1; }));
  this->harness_.flush();

  const auto answers = this->probe_->answersFor(n);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].error.has_value());
  EXPECT_EQ(answers[0].error->code, PhoneError::kCodeDeliveryFailed);
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, SendWhileUnreachableFailsAtOnceWithoutReachingThePhone) {
  this->start();  // the reply time-out is far longer than the wait below
  this->phoneProbe_.echo(this->phone());
  this->phone().setReachable(false);
  // The session has to learn of the change before the send. Without this flush the request below
  // could still find it reachable and be echoed.
  this->harness_.flush();
  EXPECT_FALSE(this->session().isReachable());

  const int n = this->probe_->send(this->session(), this->request("StartMeal"));
  ASSERT_TRUE(this->probe_->waitUntil([](const auto& c) { return c.answers >= 1; }));
  this->harness_.flush();
  const auto answers = this->probe_->answersFor(n);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].error.has_value());
  EXPECT_EQ(answers[0].error->code, PhoneError::kCodeNotReachable);
  // The echo is installed, so a request that got through would have been counted: zero shows that
  // the refusal came before the phone.
  EXPECT_EQ(this->phoneProbe_.requestCount(), 0u);

  this->phone().setReachable(true);
  this->harness_.flush();
  EXPECT_TRUE(this->session().isReachable());
  const int again = this->probe_->send(this->session(), this->request("StartMeal"));
  // The counter is cumulative: the refused send was answer 1, so the reply to this one is answer
  // 2.
  ASSERT_TRUE(this->probe_->waitUntil([](const auto& c) { return c.answers >= 2; }));
  EXPECT_TRUE(this->probe_->answersFor(again).at(0).reply.has_value());
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, MissingReplyEndsInTheTimeOutAndALateReplyIsIgnored) {
  this->start(std::chrono::milliseconds(100));
  this->phoneProbe_.hold(this->phone());
  const int n = this->probe_->send(this->session(), this->request("EndMeal"));
  // Waiting for the request puts a responder at index 0 for the late reply, and shows that the
  // later error is not a failure to send.
  ASSERT_TRUE(this->phoneProbe_.waitForRequests(1));
  ASSERT_TRUE(this->probe_->waitUntil([](const auto& c) { return c.answers >= 1; }));

  // The time-out has already answered this request. The flush lets the late reply travel back, so
  // a single recorded answer carrying the time-out code shows that it was dropped.
  this->phoneProbe_.responders().at(0).reply(PlistDictionary::make({{"late", true}}));
  this->harness_.flush();
  const auto answers = this->probe_->answersFor(n);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].error.has_value());
  EXPECT_EQ(answers[0].error->code, PhoneError::kCodeReplyTimedOut);
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, BecomingUnreachableFailsEveryRequestInFlightOnce) {
  this->start();
  this->phoneProbe_.hold(this->phone());
  std::vector<int> sends;
  for (const char* r : {"ClockIn", "StartMeal", "EndMeal"}) {
    sends.push_back(this->probe_->send(this->session(), this->request(r)));
  }
  // The three requests must be in the phone's hands before the link drops. A send made afterwards
  // would fail with the same code, and the test would no longer cover requests in flight.
  ASSERT_TRUE(this->phoneProbe_.waitForRequests(3));

  this->phone().setReachable(false);
  ASSERT_TRUE(this->probe_->waitUntil([](const auto& c) { return c.answers >= 3; }));
  // Replying to requests that have already failed must not add answers: the total stays at 3, with
  // one per send.
  for (const auto& responder : this->phoneProbe_.responders()) {
    responder.reply(PlistDictionary::make({{"late", true}}));
  }
  this->harness_.flush();

  EXPECT_EQ(this->probe_->answerCount(), 3u);
  for (int n : sends) {
    const auto answers = this->probe_->answersFor(n);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].error.has_value());
    EXPECT_EQ(answers[0].error->code, PhoneError::kCodeNotReachable);
  }
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, PhoneMessagesAndContextsReachTheDelegateInOrder) {
  this->start();
  const auto first = PlistDictionary::make({{"isMealStarted", "1"}});
  const auto second = PlistDictionary::make({{"Method", "resetwatch"}, {"Msg", "bye"}});
  const auto context = PlistDictionary::make({{"GetStartedTask", PlistArray::make()}});
  this->phone().sendMessageToWatch(first);
  this->phone().sendMessageToWatch(second);
  this->phone().sendApplicationContext(context);
  ASSERT_TRUE(
      this->probe_->waitUntil([](const auto& c) { return c.messages >= 2 && c.contexts >= 1; }));
  this->harness_.flush();

  // Messages and contexts are recorded in separate lists, so order is checked among the two
  // messages, not between them and the context.
  const auto messages = this->probe_->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(*messages[0] == *first);
  EXPECT_TRUE(*messages[1] == *second);
  ASSERT_EQ(this->probe_->contexts().size(), 1u);
  EXPECT_TRUE(*this->probe_->contexts()[0] == *context);
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, EveryCallRunsOnTheDeliveryThreadOneAtATime) {
  constexpr int kSenders = 4, kPerSender = 50, kPhoneMessages = 50;
  this->start();
  this->phoneProbe_.echo(this->phone());
  std::vector<std::thread> threads;
  for (int t = 0; t < kSenders; ++t) {
    threads.emplace_back([this] {
      // The four sending threads share one session and one recording delegate, so sending must
      // work from several threads at once while the handlers still run on a single one.
      for (int i = 0; i < kPerSender; ++i) this->probe_->send(this->session(), this->request("x"));
    });
  }
  threads.emplace_back([this] {
    for (int i = 0; i < kPhoneMessages; ++i) {
      this->phone().sendMessageToWatch(PlistDictionary::make({{"isMealStarted", i % 2}}));
    }
  });
  for (auto& t : threads) t.join();
  // 4 senders times 50 requests give 200 answers, beside 50 messages. The constants are constexpr,
  // which lets the lambda use them without capturing them.
  ASSERT_TRUE(this->probe_->waitUntil([](const auto& c) {
    return c.answers >= static_cast<std::size_t>(kSenders * kPerSender) &&
           c.messages >= static_cast<std::size_t>(kPhoneMessages);
  }));
  this->harness_.flush();

  // The wait accepts 200 or more; after the flush exactly 200 is required, which rules out a
  // handler run twice.
  EXPECT_EQ(this->probe_->answerCount(), static_cast<std::size_t>(kSenders * kPerSender));
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, ThrowingHandlerStopsNothing) {
  ScopedLogCapture log;
  this->start();
  this->phoneProbe_.echo(this->phone());
  // The extra callable throws while the answer is being handled. The answer must still be counted,
  // or the wait below would fail.
  this->probe_->send(this->session(), this->request("first"),
                     [] { throw std::runtime_error("handler failed"); });
  ASSERT_TRUE(this->probe_->waitUntil([](const auto& c) { return c.answers >= 1; }));
  const int n = this->probe_->send(this->session(), this->request("second"));
  this->phone().sendMessageToWatch(PlistDictionary::make({{"Method", "RestartWatch"}}));
  ASSERT_TRUE(
      this->probe_->waitUntil([](const auto& c) { return c.answers >= 2 && c.messages >= 1; }));
  EXPECT_TRUE(this->probe_->answersFor(n).at(0).reply.has_value());
  EXPECT_TRUE(log.sink().contains("handler failed"));
}

// A test added above must be named here as well; GoogleTest checks this list against the defined
// tests and stops the program over a missing name.
REGISTER_TYPED_TEST_SUITE_P(PhoneSessionContract, ActivationIsReportedAndRepeatingItDoesNoHarm,
                            ReplyRunsOnlyTheReplyHandler, PhoneErrorRunsOnlyTheErrorHandler,
                            SendWhileUnreachableFailsAtOnceWithoutReachingThePhone,
                            MissingReplyEndsInTheTimeOutAndALateReplyIsIgnored,
                            BecomingUnreachableFailsEveryRequestInFlightOnce,
                            PhoneMessagesAndContextsReachTheDelegateInOrder,
                            EveryCallRunsOnTheDeliveryThreadOneAtATime,
                            ThrowingHandlerStopsNothing);

}  // namespace kestrava::test_support
