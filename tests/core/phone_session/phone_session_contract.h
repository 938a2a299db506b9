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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/phone_session/phone_peer.h"
#include "core/phone_session/phone_session.h"
#include "core/plist_value.h"

namespace kestrava::test_support {

// SessionProbe is the watch-side delegate and the maker of reply and error handlers. It records
// every call, the thread it ran on and whether two calls ever overlapped.
class SessionProbe : public PhoneSessionDelegate {
 public:
  struct Answer {
    int send = 0;
    std::optional<PlistDictionaryPtr> reply;
    std::optional<PhoneError> error;
  };

  void sessionActivationDidCompleteWithStateError(PhoneSession&, ActivationState state,
                                                  const std::optional<PhoneError>&) override {
    Call call(*this);
    std::lock_guard lock(mu_);
    activations_.push_back(state);
    changed_.notify_all();
  }
  void sessionDidReceiveMessageReplyHandler(PhoneSession&, PlistDictionaryPtr message,
                                            ReplyHandler) override {
    Call call(*this);
    std::lock_guard lock(mu_);
    messages_.push_back(std::move(message));
    changed_.notify_all();
  }
  void sessionDidReceiveApplicationContext(PhoneSession&, PlistDictionaryPtr context) override {
    Call call(*this);
    std::lock_guard lock(mu_);
    contexts_.push_back(std::move(context));
    changed_.notify_all();
  }

  // send hands message to session and records its outcome under the returned number.
  int send(PhoneSession& session, PlistDictionaryPtr message,
           std::function<void()> inReply = nullptr) {
    const int n = nextSend_++;
    session.sendMessage(
        std::move(message),
        [this, n, inReply](PlistDictionaryPtr reply) {
          {
            Call call(*this);
            std::lock_guard lock(mu_);
            answers_.push_back(Answer{n, std::move(reply), std::nullopt});
            changed_.notify_all();
          }
          if (inReply) inReply();
        },
        [this, n](const PhoneError& error) {
          Call call(*this);
          std::lock_guard lock(mu_);
          answers_.push_back(Answer{n, std::nullopt, error});
          changed_.notify_all();
        });
    return n;
  }

  // waitUntil waits until pred holds (checked under the probe's lock) or a generous deadline
  // passes; a deadline only ends a test that would otherwise hang.
  template <typename Pred>
  bool waitUntil(Pred pred) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return pred(*this); });
  }

  std::vector<Answer> answersFor(int send) const {
    std::lock_guard lock(mu_);
    std::vector<Answer> out;
    for (const auto& a : answers_) {
      if (a.send == send) out.push_back(a);
    }
    return out;
  }

  // The unlocked views below are for waitUntil predicates, which run under the lock.
  std::size_t answerCountLocked() const { return answers_.size(); }
  std::size_t activationCountLocked() const { return activations_.size(); }
  std::size_t messageCountLocked() const { return messages_.size(); }
  std::size_t contextCountLocked() const { return contexts_.size(); }

  std::size_t answerCount() const {
    std::lock_guard lock(mu_);
    return answers_.size();
  }
  std::vector<ActivationState> activations() const {
    std::lock_guard lock(mu_);
    return activations_;
  }
  std::vector<PlistDictionaryPtr> messages() const {
    std::lock_guard lock(mu_);
    return messages_;
  }
  std::vector<PlistDictionaryPtr> contexts() const {
    std::lock_guard lock(mu_);
    return contexts_;
  }
  std::set<std::thread::id> threads() const {
    std::lock_guard lock(mu_);
    return threads_;
  }
  bool overlapped() const { return overlapped_.load(); }

 private:
  // Call marks one delegate or handler call; two at once is a broken guarantee.
  class Call {
   public:
    explicit Call(SessionProbe& probe) : probe_(probe) {
      if (probe_.inCall_.fetch_add(1) != 0) probe_.overlapped_ = true;
      std::lock_guard lock(probe_.mu_);
      probe_.threads_.insert(std::this_thread::get_id());
    }
    ~Call() {
      std::this_thread::yield();  // widens the window in which an overlap would show
      probe_.inCall_.fetch_sub(1);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    SessionProbe& probe_;
  };

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<ActivationState> activations_;
  std::vector<PlistDictionaryPtr> messages_;
  std::vector<PlistDictionaryPtr> contexts_;
  std::vector<Answer> answers_;
  std::set<std::thread::id> threads_;
  std::atomic<int> inCall_{0};
  std::atomic<bool> overlapped_{false};
  std::atomic<int> nextSend_{0};
};

// PhoneProbe drives the peer: it answers every request at once, or holds them for the test.
class PhoneProbe {
 public:
  using Answerer = std::function<void(PlistDictionaryPtr request, PhoneResponder responder)>;

  void install(PhonePeer& phone, Answerer answerer) {
    phone.setRequestHandler([this, answerer](PlistDictionaryPtr request, PhoneResponder r) {
      {
        std::lock_guard lock(mu_);
        requests_.push_back(request);
        responders_.push_back(r);
        changed_.notify_all();
      }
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

  bool waitForRequests(std::size_t n) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return requests_.size() >= n; });
  }
  std::size_t requestCount() const {
    std::lock_guard lock(mu_);
    return requests_.size();
  }
  std::vector<PhoneResponder> responders() const {
    std::lock_guard lock(mu_);
    return responders_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<PlistDictionaryPtr> requests_;
  std::vector<PhoneResponder> responders_;
};

template <typename Harness>
class PhoneSessionContract : public ::testing::Test {
 protected:
  static constexpr std::chrono::milliseconds kLongTimeout{120000};

  // start links a fresh session and peer and activates the session with the probe as delegate.
  void start(std::chrono::milliseconds replyTimeout = kLongTimeout) {
    harness_.start(replyTimeout);
    session().setDelegate(probe_);
    session().activateSession();
    ASSERT_TRUE(probe_->waitUntil([](auto& p) { return p.activationCountLocked() >= 1; }));
    harness_.flush();
  }

  PhoneSession& session() { return harness_.session(); }
  PhonePeer& phone() { return harness_.phone(); }

  // The one thread on which every call ran, checked to be none of the test's own.
  void expectOneDeliveryThread() {
    const auto threads = probe_->threads();
    ASSERT_EQ(threads.size(), 1u) << "calls ran on " << threads.size() << " threads";
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_FALSE(probe_->overlapped()) << "two calls ran at once";
  }

  static PlistDictionaryPtr request(std::string_view value) {
    return PlistDictionary::make({{"MenuAction", std::string(value)}});
  }

  // Declared before the harness, so that they outlive the session's last calls.
  std::shared_ptr<SessionProbe> probe_ = std::make_shared<SessionProbe>();
  PhoneProbe phoneProbe_;
  Harness harness_;
};

TYPED_TEST_SUITE_P(PhoneSessionContract);

TYPED_TEST_P(PhoneSessionContract, ActivationIsReportedAndRepeatingItDoesNoHarm) {
  this->start();
  this->session().activateSession();
  ASSERT_TRUE(this->probe_->waitUntil([](auto& p) { return p.activationCountLocked() >= 2; }));
  for (auto state : this->probe_->activations()) EXPECT_EQ(state, ActivationState::kActivated);
  EXPECT_TRUE(this->session().isReachable());
  this->phoneProbe_.echo(this->phone());
  const int n = this->probe_->send(this->session(), this->request("ClockIn"));
  ASSERT_TRUE(this->probe_->waitUntil([](auto& p) { return p.answerCountLocked() >= 1; }));
  EXPECT_TRUE(this->probe_->answersFor(n).at(0).reply.has_value());
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, ReplyRunsOnlyTheReplyHandler) {
  this->start();
  this->phoneProbe_.echo(this->phone());
  const int n = this->probe_->send(this->session(), this->request("ClockIn"));
  ASSERT_TRUE(this->probe_->waitUntil([](auto& p) { return p.answerCountLocked() >= 1; }));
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
  ASSERT_TRUE(this->probe_->waitUntil([](auto& p) { return p.answerCountLocked() >= 1; }));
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
  this->harness_.flush();
  EXPECT_FALSE(this->session().isReachable());

  const int n = this->probe_->send(this->session(), this->request("StartMeal"));
  ASSERT_TRUE(this->probe_->waitUntil([](auto& p) { return p.answerCountLocked() >= 1; }));
  this->harness_.flush();
  const auto answers = this->probe_->answersFor(n);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].error.has_value());
  EXPECT_EQ(answers[0].error->code, PhoneError::kCodeNotReachable);
  EXPECT_EQ(this->phoneProbe_.requestCount(), 0u);

  this->phone().setReachable(true);
  this->harness_.flush();
  EXPECT_TRUE(this->session().isReachable());
  const int again = this->probe_->send(this->session(), this->request("StartMeal"));
  ASSERT_TRUE(this->probe_->waitUntil([](auto& p) { return p.answerCountLocked() >= 2; }));
  EXPECT_TRUE(this->probe_->answersFor(again).at(0).reply.has_value());
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, MissingReplyEndsInTheTimeOutAndALateReplyIsIgnored) {
  this->start(std::chrono::milliseconds(100));
  this->phoneProbe_.hold(this->phone());
  const int n = this->probe_->send(this->session(), this->request("EndMeal"));
  ASSERT_TRUE(this->phoneProbe_.waitForRequests(1));
  ASSERT_TRUE(this->probe_->waitUntil([](auto& p) { return p.answerCountLocked() >= 1; }));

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
  ASSERT_TRUE(this->phoneProbe_.waitForRequests(3));

  this->phone().setReachable(false);
  ASSERT_TRUE(this->probe_->waitUntil([](auto& p) { return p.answerCountLocked() >= 3; }));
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
  ASSERT_TRUE(this->probe_->waitUntil(
      [](auto& p) { return p.messageCountLocked() >= 2 && p.contextCountLocked() >= 1; }));
  this->harness_.flush();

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
      for (int i = 0; i < kPerSender; ++i) this->probe_->send(this->session(), this->request("x"));
    });
  }
  threads.emplace_back([this] {
    for (int i = 0; i < kPhoneMessages; ++i) {
      this->phone().sendMessageToWatch(PlistDictionary::make({{"isMealStarted", i % 2}}));
    }
  });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(this->probe_->waitUntil([](auto& p) {
    return p.answerCountLocked() >= static_cast<std::size_t>(kSenders * kPerSender) &&
           p.messageCountLocked() >= static_cast<std::size_t>(kPhoneMessages);
  }));
  this->harness_.flush();

  EXPECT_EQ(this->probe_->answerCount(), static_cast<std::size_t>(kSenders * kPerSender));
  this->expectOneDeliveryThread();
}

TYPED_TEST_P(PhoneSessionContract, ThrowingHandlerStopsNothing) {
  ScopedLogCapture log;
  this->start();
  this->phoneProbe_.echo(this->phone());
  this->probe_->send(this->session(), this->request("first"),
                     [] { throw std::runtime_error("handler failed"); });
  ASSERT_TRUE(this->probe_->waitUntil([](auto& p) { return p.answerCountLocked() >= 1; }));
  const int n = this->probe_->send(this->session(), this->request("second"));
  this->phone().sendMessageToWatch(PlistDictionary::make({{"Method", "RestartWatch"}}));
  ASSERT_TRUE(this->probe_->waitUntil(
      [](auto& p) { return p.answerCountLocked() >= 2 && p.messageCountLocked() >= 1; }));
  EXPECT_TRUE(this->probe_->answersFor(n).at(0).reply.has_value());
  EXPECT_TRUE(log.sink().contains("handler failed"));
}

REGISTER_TYPED_TEST_SUITE_P(PhoneSessionContract, ActivationIsReportedAndRepeatingItDoesNoHarm,
                            ReplyRunsOnlyTheReplyHandler, PhoneErrorRunsOnlyTheErrorHandler,
                            SendWhileUnreachableFailsAtOnceWithoutReachingThePhone,
                            MissingReplyEndsInTheTimeOutAndALateReplyIsIgnored,
                            BecomingUnreachableFailsEveryRequestInFlightOnce,
                            PhoneMessagesAndContextsReachTheDelegateInOrder,
                            EveryCallRunsOnTheDeliveryThreadOneAtATime,
                            ThrowingHandlerStopsNothing);

}  // namespace kestrava::test_support
