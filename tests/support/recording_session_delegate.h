// RecordingSessionDelegate: the watch's end of a phone session in tests. It records what the
// session hands the watch and the answer to each request it sends, and waits for what a test
// expects.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/mutex.h"
#include "core/phone_session/phone_session.h"
#include "core/plist_value.h"
#include "core/readings.h"
#include "core/thread_annotations.h"

namespace kestrava::test_support {

// RecordingSessionDelegate records every delegate call and every answer to a request sent with
// send, the threads they ran on and whether two ever overlapped. Waits end at a generous
// deadline, which only ends a test that would otherwise hang. Safe from any thread.
//
//   auto watch = std::make_shared<RecordingSessionDelegate>();
//   session->setDelegate(watch);
//   const auto answer = watch->request(*session, PlistDictionary::make({{"GetConfig",
//   "getdata"}})); ASSERT_TRUE(answer.reply) << answer.describe();
class RecordingSessionDelegate : public PhoneSessionDelegate {
 public:
  static constexpr std::chrono::milliseconds kDeadline{30000};

  // Answer is one run of a request's reply or error handler.
  struct Answer {
    int send = -1;  // the number send gave the request
    std::optional<PlistDictionaryPtr> reply;
    std::optional<PhoneError> error;

    // describe renders the answer for a failure message.
    std::string describe() const {
      if (reply) return "the reply " + kestrava::describe(PlistValue(*reply));
      if (error) return "the error " + error->describe();
      return "no answer";
    }
  };

  // Counts are the numbers of calls recorded so far, for waitUntil.
  struct Counts {
    std::size_t activations = 0;
    std::size_t messages = 0;
    std::size_t contexts = 0;
    std::size_t answers = 0;
  };

  void sessionActivationDidCompleteWithStateError(PhoneSession&, ActivationState state,
                                                  const std::optional<PhoneError>&) override {
    Call call(*this);
    MutexLock lock(mu_);
    activations_.push_back(state);
    changed_.notifyAll();
  }
  void sessionDidReceiveMessageReplyHandler(PhoneSession&, PlistDictionaryPtr message,
                                            ReplyHandler) override {
    Call call(*this);
    MutexLock lock(mu_);
    messages_.push_back(std::move(message));
    changed_.notifyAll();
  }
  void sessionDidReceiveApplicationContext(PhoneSession&, PlistDictionaryPtr context) override {
    Call call(*this);
    MutexLock lock(mu_);
    contexts_.push_back(std::move(context));
    changed_.notifyAll();
  }

  // send hands message to session and records its answers under the returned number; inReply
  // runs after a reply is recorded.
  int send(PhoneSession& session, PlistDictionaryPtr message,
           std::function<void()> inReply = nullptr) {
    const int n = nextSend_++;
    session.sendMessage(
        std::move(message),
        [this, n, inReply](PlistDictionaryPtr reply) {
          record(Answer{n, std::move(reply), std::nullopt});
          if (inReply) inReply();
        },
        [this, n](const PhoneError& error) {
          record(Answer{n, std::nullopt, error});
        });
    return n;
  }

  // waitForAnswer waits for the first answer to request send; nullopt when none came in time.
  std::optional<Answer> waitForAnswer(int send, std::chrono::milliseconds timeout = kDeadline) {
    MutexLock lock(mu_);
    std::optional<Answer> first;
    changed_.waitFor(mu_, timeout, [&]() REQUIRES(mu_) {
      for (const auto& a : answers_) {
        if (a.send == send) {
          first = a;
          return true;
        }
      }
      return false;
    });
    return first;
  }

  // request sends message and waits for its answer (an empty one when none came in time).
  Answer request(PhoneSession& session, PlistDictionaryPtr message) {
    return waitForAnswer(send(session, std::move(message))).value_or(Answer{});
  }

  // waitUntil waits until done holds for the counts; false when the deadline passed first.
  bool waitUntil(const std::function<bool(const Counts&)>& done) {
    MutexLock lock(mu_);
    return changed_.waitFor(mu_, kDeadline, [&]() REQUIRES(mu_) { return done(countsLocked()); });
  }
  bool waitForMessages(std::size_t n) {
    return waitUntil([n](const Counts& c) { return c.messages >= n; });
  }
  bool waitForContexts(std::size_t n) {
    return waitUntil([n](const Counts& c) { return c.contexts >= n; });
  }

  // waitForMessage waits for a message holding key and returns the latest such; null when none
  // came in time.
  PlistDictionaryPtr waitForMessage(std::string_view key) {
    MutexLock lock(mu_);
    PlistDictionaryPtr found;
    changed_.waitFor(mu_, kDeadline, [&]() REQUIRES(mu_) {
      for (const auto& m : messages_) {
        if (hasKey(m, key)) found = m;
      }
      return found != nullptr;
    });
    return found;
  }

  std::vector<Answer> answersFor(int send) const {
    MutexLock lock(mu_);
    std::vector<Answer> out;
    for (const auto& a : answers_) {
      if (a.send == send) out.push_back(a);
    }
    return out;
  }
  Counts counts() const {
    MutexLock lock(mu_);
    return countsLocked();
  }
  std::size_t answerCount() const { return counts().answers; }
  std::vector<ActivationState> activations() const {
    MutexLock lock(mu_);
    return activations_;
  }
  std::vector<PlistDictionaryPtr> messages() const {
    MutexLock lock(mu_);
    return messages_;
  }
  std::vector<PlistDictionaryPtr> contexts() const {
    MutexLock lock(mu_);
    return contexts_;
  }
  // threads are the threads the delegate calls and the handlers of send ran on.
  std::set<std::thread::id> threads() const {
    MutexLock lock(mu_);
    return threads_;
  }
  // overlapped is true when two of those calls ever ran at once.
  bool overlapped() const { return overlapped_.load(); }

 private:
  // Call marks one delegate or handler call; two at once is a broken guarantee.
  class Call {
   public:
    explicit Call(RecordingSessionDelegate& delegate) : delegate_(delegate) {
      if (delegate_.inCall_.fetch_add(1) != 0) delegate_.overlapped_ = true;
      MutexLock lock(delegate_.mu_);
      delegate_.threads_.insert(std::this_thread::get_id());
    }
    ~Call() {
      std::this_thread::yield();  // widens the window in which an overlap would show
      delegate_.inCall_.fetch_sub(1);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    RecordingSessionDelegate& delegate_;
  };

  void record(Answer answer) {
    Call call(*this);
    MutexLock lock(mu_);
    answers_.push_back(std::move(answer));
    changed_.notifyAll();
  }

  Counts countsLocked() const REQUIRES(mu_) {
    return {activations_.size(), messages_.size(), contexts_.size(), answers_.size()};
  }

  mutable Mutex mu_;
  CondVar changed_;
  std::vector<ActivationState> activations_ GUARDED_BY(mu_);
  std::vector<PlistDictionaryPtr> messages_ GUARDED_BY(mu_);
  std::vector<PlistDictionaryPtr> contexts_ GUARDED_BY(mu_);
  std::vector<Answer> answers_ GUARDED_BY(mu_);
  std::set<std::thread::id> threads_ GUARDED_BY(mu_);
  std::atomic<int> inCall_{0};
  std::atomic<bool> overlapped_{false};
  std::atomic<int> nextSend_{0};
};

}  // namespace kestrava::test_support
