// The in-process link between the watch's session and the phone double: shared state, the
// watch's delivery thread and the phone's thread.
#include "core/phone_session/in_process_session.h"

#include <fmt/format.h>

#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <variant>

#include "core/log.h"
#include "core/mutex.h"
#include "core/serial_task_runner.h"
#include "core/status.h"
#include "core/thread_annotations.h"

namespace kestrava {
namespace {

// InProcessSession and InProcessPhone are thin ends that forward to one InProcessLink, which keeps
// the state they share under a single mutex. A send that is accepted stores its handlers under an
// id, and the request then goes to the phone's handler on the phone runner or waits in a queue
// until a test answers it. Replies, failures and time-outs come back on the delivery runner, where
// the first to find the id wins. Delegate calls take the same runner. The session attaches itself
// when built, must be activated before messages pass, and closes the link when destroyed.
constexpr std::string_view kHandlerName = "phone session handler";

}  // namespace

namespace detail {

// Both ends own the link through shared pointers, while the tasks and responders it hands out hold
// it weakly, so queued work never prolongs its life. Since that relies on weak_from_this, the link
// must be created by make_shared.
class InProcessLink : public std::enable_shared_from_this<InProcessLink> {
 public:
  using Outcome = std::variant<PlistDictionaryPtr, PhoneError>;

  // Members are initialised in declaration order, so the own runners are decided while runners is
  // still whole, and only then are the given ones moved out.
  InProcessLink(std::chrono::milliseconds replyTimeout, InProcessRunners runners)
      : replyTimeout_(replyTimeout),
        ownDelivery_(runners.delivery
                         ? nullptr
                         : std::make_shared<SerialTaskRunner>("phone session delivery")),
        ownPhone_(runners.phone ? nullptr : std::make_shared<SerialTaskRunner>("phone")),
        delivery_(runners.delivery ? std::move(runners.delivery) : ownDelivery_),
        phone_(runners.phone ? std::move(runners.phone) : ownPhone_) {}

  ~InProcessLink() { close(); }

  // ---- watch end ----

  void attach(PhoneSession* session) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    session_ = session;
  }

  void setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    delegate_ = std::move(delegate);
  }

  // Each activation reports to the delegate, even a repeated one. The held context is taken out
  // under the lock, so two activations cannot both deliver it.
  void activate() EXCLUDES(mu_) {
    PlistDictionaryPtr context;
    {
      MutexLock lock(mu_);
      if (closed_) return;
      activated_ = true;
      context = std::exchange(heldContext_, nullptr);
    }
    // Posted ahead of the held context, so the delegate is told of the activation first.
    deliver([](PhoneSessionDelegate& d, PhoneSession& s) {
      d.sessionActivationDidCompleteWithStateError(s, ActivationState::kActivated, std::nullopt);
    });
    if (context) deliverContext(std::move(context));
  }

  bool activated() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return activated_;
  }

  bool reachable() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return activated_ && phoneReachable_;
  }

  // Returns without running a handler itself: each outcome, even an immediate refusal, is posted
  // to the delivery runner. A missing message is refused before reachability is looked at.
  void send(PlistDictionaryPtr message, ReplyHandler replyHandler, ErrorHandler errorHandler)
      EXCLUDES(mu_) {
    if (!message) {
      failAtOnce(std::move(errorHandler),
                 PhoneError{PhoneError::kCodeInvalidMessage, "The message is missing."});
      return;
    }
    std::shared_ptr<const PhoneRequestHandler> handler;
    std::uint64_t id = 0;
    // Doubles as the sign that the request was accepted: it stays empty when the link is closed,
    // not activated or unreachable.
    std::optional<PhoneResponder> responder;
    {
      // Checking the state and registering the request under one lock leaves no gap for
      // setReachable(false) or close: either they find the request in pending_, or this send sees
      // their flag and fails.
      MutexLock lock(mu_);
      if (closed_ || !activated_ || !phoneReachable_) {
        // Handed to the delivery thread below, outside the lock.
      } else {
        id = nextId_++;
        pending_.emplace(id, Pending{std::move(replyHandler), std::move(errorHandler)});
        handler = requestHandler_;
        responder = makeResponder(id);
        if (!handler) held_.push_back(InProcessPhone::Request{message, *responder});
      }
    }
    if (!responder) {
      failAtOnce(std::move(errorHandler), notReachable());
      return;
    }
    // The time-out is not cancelled by an answer. With 10000 ms, a request answered after 200 ms
    // has already left pending_, so the task that runs at 10 s finds no entry for its id and does
    // nothing.
    delivery_->postAfter(replyTimeout_, [weak = weak_from_this(), id] {
      if (auto self = weak.lock()) {
        self->complete(id,
                       PhoneError{PhoneError::kCodeReplyTimedOut, "Message reply took too long."});
      }
    });
    if (handler) {
      phone_->post([handler, message, r = *responder] { (*handler)(message, r); });
    }
  }

  // The 2 and 0 are the values of ActivationState::kActivated and kNotActivated. An activated
  // session whose phone was made unreachable prints activationState = 2, reachable = NO.
  std::string describe() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return fmt::format("<InProcessSession: activationState = {}, reachable = {}>",
                       activated_ ? 2 : 0, activated_ && phoneReachable_ ? "YES" : "NO");
  }

  // flush waits only for runners of the link's own: given ones are their owner's to turn.
  void flush() {
    if (!ownDelivery_ || !ownPhone_) return;
    // Waiting for the thread that is making this call would never end.
    if (delivery_->runsTasksOnCurrentThread() || phone_->runsTasksOnCurrentThread()) return;
    // One wait for each runner is not enough, because tasks on one may post to the other. The loop
    // ends after a round in which nothing was completed. If one request is answered by its handler
    // and before is 0, the phone completes 1 task and delivery 1, so 2 differs from 0; the next
    // round starts at 2, ends at 2 and returns.
    for (;;) {
      const auto before = ownDelivery_->completedCount() + ownPhone_->completedCount();
      const auto afterPhone = ownPhone_->waitUntilIdle();
      const auto afterDelivery = ownDelivery_->waitUntilIdle();
      if (afterPhone + afterDelivery == before && ownPhone_->idle() && ownDelivery_->idle()) {
        return;
      }
    }
  }

  // Fails what is in flight and stops both threads; the session is gone afterwards.
  void close() EXCLUDES(mu_) {
    std::map<std::uint64_t, Pending> inFlight;
    {
      MutexLock lock(mu_);
      if (closed_) return;
      closed_ = true;
      // Emptying pending_ here means that a reply or time-out arriving later finds no entry, so
      // the failures below are the only outcome of these requests.
      inFlight.swap(pending_);
      held_.clear();
    }
    const PhoneError closedError{PhoneError::kCodeDeliveryFailed, "The session was closed."};
    if (delivery_->runsTasksOnCurrentThread()) {
      // Closed from one of its own handlers: the thread cannot wait for itself.
      for (auto& entry : inFlight) {
        auto& error = entry.second.error;
        // This call does not pass through the runner, so runGuarded keeps a throwing handler from
        // stopping the remaining failures and the rest of the close.
        if (error) runGuarded(kHandlerName, [&] { error(closedError); });
      }
    } else {
      for (auto& entry : inFlight) {
        if (!entry.second.error) continue;
        delivery_->post(
            [error = std::move(entry.second.error), closedError] { error(closedError); });
      }
    }
    // Given runners are their owner's: what this link posted to them finds it gone and does
    // nothing.
    if (ownPhone_) ownPhone_->stop();
    if (ownDelivery_) ownDelivery_->stop();
    MutexLock lock(mu_);
    // A delivery that starts after this finds no session and skips the delegate, which matters for
    // given runners, as they go on running.
    session_ = nullptr;
  }

  // ---- phone end ----

  void setRequestHandler(PhoneRequestHandler handler) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    requestHandler_ =
        handler ? std::make_shared<const PhoneRequestHandler>(std::move(handler)) : nullptr;
  }

  // Messages sent while the watch is unreachable are dropped, not kept as a context is before
  // activation.
  void sendToWatch(PlistDictionaryPtr message) EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (closed_ || !activated_ || !phoneReachable_) {
        logLine("phone message dropped: the watch is not reachable");
        return;
      }
    }
    // Counts calls of the channel, not messages: a delegate that answers one message twice adds 2.
    // The reply's content is ignored.
    auto replyChannel = [weak = weak_from_this()](PlistDictionaryPtr) {
      if (auto self = weak.lock()) {
        MutexLock lock(self->mu_);
        ++self->watchReplies_;
      }
    };
    deliver([message = std::move(message), replyChannel](PhoneSessionDelegate& d, PhoneSession& s) {
      d.sessionDidReceiveMessageReplyHandler(s, message, replyChannel);
    });
  }

  // Before activation only the latest context is kept: after A and then B, activation delivers B
  // alone. Reachability is not consulted.
  void sendContext(PlistDictionaryPtr context) EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (closed_) return;
      if (!activated_) {
        heldContext_ = std::move(context);
        return;
      }
    }
    deliverContext(std::move(context));
  }

  // Going unreachable fails the requests pending at that moment, even if true follows at once. A
  // reply already queued for delivery ahead of the failure still wins.
  void setReachable(bool reachable) EXCLUDES(mu_) {
    std::vector<std::uint64_t> inFlight;
    {
      MutexLock lock(mu_);
      phoneReachable_ = reachable;
      if (reachable) return;
      held_.clear();
      // The handlers stay registered until their failure runs, so that completion stays the one
      // place that decides which outcome wins.
      for (const auto& entry : pending_) inFlight.push_back(entry.first);
    }
    for (const auto id : inFlight) {
      delivery_->post([weak = weak_from_this(), id] {
        if (auto self = weak.lock()) self->complete(id, notReachable());
      });
    }
  }

  std::vector<InProcessPhone::Request> held() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return std::vector<InProcessPhone::Request>(held_.begin(), held_.end());
  }

  // Answered requests can still be in held_, because copies from held() share their responder's
  // answer. With 1, 2 and 3 held and 1 answered through such a copy, this discards 1, returns 2
  // and leaves 3. The caller gives the answer after the lock is released.
  std::optional<PhoneResponder> takeOldestHeld() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    while (!held_.empty()) {
      auto request = std::move(held_.front());
      held_.pop_front();
      if (!request.responder.answered()) return request.responder;
    }
    return std::nullopt;
  }

  std::size_t heldCount() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    std::size_t n = 0;
    for (const auto& r : held_) n += r.responder.answered() ? 0 : 1;
    return n;
  }

  std::size_t watchReplies() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return watchReplies_;
  }

 private:
  // Either handler may be empty; an outcome whose handler is missing is dropped, but still settles
  // the request.
  struct Pending {
    ReplyHandler reply;
    ErrorHandler error;
  };

  static PhoneError notReachable() {
    return PhoneError{PhoneError::kCodeNotReachable, "The companion app is not reachable."};
  }

  // These requests never enter pending_, so no reply or time-out can compete with this failure.
  void failAtOnce(ErrorHandler errorHandler, PhoneError error) {
    if (!errorHandler) return;
    delivery_->post([errorHandler = std::move(errorHandler), error = std::move(error)] {
      errorHandler(error);
    });
  }

  // The responders are weak because held_ stores them inside the link: a strong pointer would make
  // the link own itself for as long as a request is held.
  PhoneResponder makeResponder(std::uint64_t id) {
    auto weak = weak_from_this();
    return PhoneResponder(
        [weak, id](PlistDictionaryPtr reply) {
          if (auto self = weak.lock()) self->postOutcome(id, Outcome(std::move(reply)));
        },
        [weak, id](const PhoneError& error) {
          if (auto self = weak.lock()) self->postOutcome(id, Outcome(error));
        });
  }

  // May be called from any thread that answers; it only moves the outcome over to the delivery
  // runner, where complete settles it.
  void postOutcome(std::uint64_t id, Outcome outcome) {
    delivery_->post([weak = weak_from_this(), id, outcome = std::move(outcome)]() mutable {
      if (auto self = weak.lock()) self->complete(id, std::move(outcome));
    });
  }

  // Runs on the delivery thread: the first outcome of a request wins, later ones are ignored.
  void complete(std::uint64_t id, Outcome outcome) EXCLUDES(mu_) {
    Pending p;
    {
      MutexLock lock(mu_);
      auto it = pending_.find(id);
      if (it == pending_.end()) return;
      // The entry is taken out before its handler runs outside the lock. The mutex is not
      // recursive, so a handler that sends another message would otherwise block on it.
      p = std::move(it->second);
      pending_.erase(it);
    }
    if (auto* reply = std::get_if<PlistDictionaryPtr>(&outcome)) {
      // The seam promises a dictionary: a phone that answers with nothing answers empty.
      if (p.reply) p.reply(*reply ? *reply : PlistDictionary::make());
    } else if (p.error) {
      p.error(std::get<PhoneError>(outcome));
    }
  }

  // Delegate and session are looked up when the task runs, not when it is posted, so a delegate
  // set in between gets the call. The local shared pointer keeps the delegate alive during the
  // call; with no delegate or session the call is dropped.
  template <typename Call>
  void deliver(Call call) {
    delivery_->post([weak = weak_from_this(), call = std::move(call)] {
      auto self = weak.lock();
      if (!self) return;
      std::shared_ptr<PhoneSessionDelegate> delegate;
      PhoneSession* session = nullptr;
      {
        MutexLock lock(self->mu_);
        delegate = self->delegate_.lock();
        session = self->session_;
      }
      if (delegate && session) call(*delegate, *session);
    });
  }

  void deliverContext(PlistDictionaryPtr context) {
    deliver([context = std::move(context)](PhoneSessionDelegate& d, PhoneSession& s) {
      d.sessionDidReceiveApplicationContext(s, context);
    });
  }

  const std::chrono::milliseconds replyTimeout_;

  mutable Mutex mu_;
  // Not owned: the session owns the link, so a shared pointer back would form a cycle. Set by
  // attach and cleared by close.
  PhoneSession* session_ GUARDED_BY(mu_) = nullptr;
  std::weak_ptr<PhoneSessionDelegate> delegate_ GUARDED_BY(mu_);
  bool activated_ GUARDED_BY(mu_) = false;
  // Starts true, so activation alone makes a new session reachable.
  bool phoneReachable_ GUARDED_BY(mu_) = true;
  bool closed_ GUARDED_BY(mu_) = false;
  // Ids are not reused, so a late time-out cannot hit a newer request.
  std::uint64_t nextId_ GUARDED_BY(mu_) = 1;
  // A request is listed here from its acceptance until its one outcome is taken or the link
  // closes.
  std::map<std::uint64_t, Pending> pending_ GUARDED_BY(mu_);
  std::deque<InProcessPhone::Request> held_ GUARDED_BY(mu_);
  // Shared so that a request already posted to the phone keeps its handler alive when
  // setRequestHandler replaces it.
  std::shared_ptr<const PhoneRequestHandler> requestHandler_ GUARDED_BY(mu_);
  PlistDictionaryPtr heldContext_ GUARDED_BY(mu_);
  std::size_t watchReplies_ GUARDED_BY(mu_) = 0;

  // Last, so that they stop before the state above goes away. The own runners are null when the
  // session was given runners.
  const std::shared_ptr<SerialTaskRunner> ownDelivery_;
  const std::shared_ptr<SerialTaskRunner> ownPhone_;
  // The given runner or the link's own, so code that posts need not tell them apart.
  const std::shared_ptr<TaskRunner> delivery_;
  const std::shared_ptr<TaskRunner> phone_;
};

}  // namespace detail

// ---- InProcessPhone ----

InProcessPhone::InProcessPhone(std::shared_ptr<detail::InProcessLink> link)
    : link_(std::move(link)) {}

void InProcessPhone::setRequestHandler(PhoneRequestHandler handler) {
  link_->setRequestHandler(std::move(handler));
}

void InProcessPhone::sendMessageToWatch(PlistDictionaryPtr message) {
  link_->sendToWatch(std::move(message));
}

void InProcessPhone::sendApplicationContext(PlistDictionaryPtr context) {
  link_->sendContext(std::move(context));
}

void InProcessPhone::setReachable(bool reachable) {
  link_->setReachable(reachable);
}

std::vector<InProcessPhone::Request> InProcessPhone::unanswered() const {
  std::vector<Request> out;
  for (auto& r : link_->held()) {
    // A request may have been answered since it was held, or since held() copied the queue, so it
    // is checked again. The requests returned stay queued in the link.
    if (!r.responder.answered()) out.push_back(std::move(r));
  }
  return out;
}

std::size_t InProcessPhone::unansweredCount() const {
  return link_->heldCount();
}

// True means that an answer was given, not that the watch's handler has run: that happens later on
// the delivery runner.
bool InProcessPhone::replyToOldest(PlistDictionaryPtr reply) {
  auto responder = link_->takeOldestHeld();
  if (!responder) return false;
  responder->reply(std::move(reply));
  return true;
}

bool InProcessPhone::failOldest(const PhoneError& error) {
  auto responder = link_->takeOldestHeld();
  if (!responder) return false;
  responder->fail(error);
  return true;
}

std::size_t InProcessPhone::watchReplyCount() const {
  return link_->watchReplies();
}

// ---- InProcessSession ----

InProcessSession::InProcessSession(std::chrono::milliseconds replyTimeout, InProcessRunners runners)
    : link_(std::make_shared<detail::InProcessLink>(replyTimeout, std::move(runners))),
      phone_(std::make_shared<InProcessPhone>(link_)) {
  // Done in the body, once link_ exists; deliveries need this pointer to name the session to the
  // delegate.
  link_->attach(this);
}

InProcessSession::~InProcessSession() {
  // Closed explicitly, because a phone handed out by phone() may keep the link alive after the
  // session is gone.
  link_->close();
}

void InProcessSession::flush() {
  link_->flush();
}

void InProcessSession::setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) {
  link_->setDelegate(std::move(delegate));
}

void InProcessSession::activateSession() {
  link_->activate();
}

bool InProcessSession::isReachable() const {
  return link_->reachable();
}

void InProcessSession::sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                                   ErrorHandler errorHandler) {
  link_->send(std::move(message), std::move(replyHandler), std::move(errorHandler));
}

std::string InProcessSession::describe() const {
  return link_->describe();
}

}  // namespace kestrava
