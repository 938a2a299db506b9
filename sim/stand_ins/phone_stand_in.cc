// The companion-phone stand-in: its lock and delivery order, the link's conditions, and the
// operator's actions, over the phone's rules and the link's delayed answers.
#include "sim/stand_ins/phone_stand_in.h"

#include <fmt/format.h>

#include <functional>
#include <utility>

#include "core/log.h"
#include "core/mutex.h"
#include "core/protocol_names.h"
#include "core/status.h"
#include "core/thread_annotations.h"
#include "sim/stand_ins/delayed_answers.h"
#include "sim/stand_ins/phone_request_routing.h"

namespace kestrava::sim {

class PhoneStandIn::Impl : public std::enable_shared_from_this<Impl> {
 public:
  Impl(PhonePeer& peer, PhoneDataSet data, std::shared_ptr<const WatchTexts> texts)
      : peer_(peer), rules_(std::move(data), std::move(texts)) {}

  // attachLink gives the delayed answers their runner, once, before any request comes: they
  // reach this state weakly, so an answer falling due after the stand-in is gone does nothing.
  void attachLink(std::shared_ptr<TaskRunner> linkRunner) {
    delayed_ = std::make_unique<DelayedAnswers>(
        std::move(linkRunner),
        [weak = weak_from_this()](PlistDictionaryPtr request, PhoneResponder responder) {
          if (auto self = weak.lock()) self->answerNow(request, responder);
        });
  }

  // run computes under the data lock and delivers in the order of computation: the send lock
  // is taken before the data lock is let go, so two answers never overtake each other.
  void run(const std::function<void(PhoneAnswer&)>& compute, const PhoneResponder* responder,
           std::function<void()> extra = {}) EXCLUDES(mu_, sendMu_) {
    MutexLock data(mu_);
    PhoneAnswer out;
    compute(out);
    MutexLock send(sendMu_);
    data.unlock();
    if (responder) responder->reply(out.reply ? out.reply : PlistDictionary::make());
    for (const auto& message : out.messages) peer_.sendMessageToWatch(message);
    if (extra) extra();
  }

  // handle answers a request as the link's conditions say: at once, later, or never.
  void handle(const PlistDictionaryPtr& request, const PhoneResponder& responder)
      EXCLUDES(mu_, sendMu_) {
    LinkDecision decision;
    PhoneStandIn::LinkObserver observer;
    {
      MutexLock lock(mu_);
      decision = draws_.next();
      observer = linkObserver_;
    }
    if (decision.plain()) return answerNow(request, responder);
    if (decision.unanswered) {
      notify(observer, request, decision);
      logf("Phone stand-in: a request ({}) is left unanswered, as the link's conditions say",
           request ? fmt::format("{}", fmt::join(request->keys(), ", ")) : "empty");
      return;
    }
    // Heard before it is held, so that the observer hears of it before any answer.
    notify(observer, request, decision);
    // Past the link's bound the request fails as a full link fails it: at once, never reaching
    // the phone, and holding nothing (left unanswered, the watch would hold it until its own
    // time-out instead).
    if (Status held = delayed_->hold(request, responder, decision.delay); !held.ok()) {
      responder.fail(PhoneError{PhoneError::kCodeDeliveryFailed, held.message()});
    }
  }

  void answerNow(const PlistDictionaryPtr& request, const PhoneResponder& responder)
      EXCLUDES(mu_, sendMu_) {
    run(
        [&](PhoneAnswer& out) REQUIRES(mu_) {
          // Only memory can run out here; the watch still gets its one (empty) reply.
          const std::string where =
              fmt::format("Phone stand-in: request {}", describe(PlistValue(request)));
          if (!runGuarded(where, [&]() REQUIRES(mu_) { routeRequest(rules_, request, out); })) {
            out = PhoneAnswer{};
          }
        },
        &responder);
  }

  // ---- Operator actions ----

  void sendLogin() {
    run([&](PhoneAnswer& out) REQUIRES(mu_) { out.messages.push_back(rules_.logIn()); }, nullptr);
  }

  void logOut() {
    run([&](PhoneAnswer& out) REQUIRES(mu_) { out.messages.push_back(rules_.logOut()); }, nullptr);
  }

  void sendMessages(std::vector<PlistDictionaryPtr> messages) {
    run([&](PhoneAnswer& out) { out.messages = std::move(messages); }, nullptr);
  }

  void setInternetAvailable(bool available) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    rules_.setInternetAvailable(available);
  }

  bool toggleInternet() EXCLUDES(mu_) {
    MutexLock lock(mu_);
    rules_.setInternetAvailable(!rules_.internetAvailable());
    return rules_.internetAvailable();
  }

  void setReachable(bool reachable) {
    run([&](PhoneAnswer&) REQUIRES(mu_) { markReachable(reachable); }, nullptr,
        [&] { peer_.setReachable(reachable); });
  }

  // markReachable keeps whether the phone is in range; going out of range loses the answers
  // still delayed.
  void markReachable(bool reachable) REQUIRES(mu_) {
    if (reachable_ && !reachable) delayed_->dropAll();
    reachable_ = reachable;
  }

  // watchLeft forgets every answer still delayed for the watch that left, at once.
  void watchLeft() {
    if (const std::size_t dropped = delayed_->dropAll(); dropped > 0) {
      logf("Phone stand-in: the watch left; dropped the {} answers still delayed for it", dropped);
    }
  }

  // ---- Link conditions ----

  void setLinkConditions(const LinkConditions& conditions) {
    run(
        [&](PhoneAnswer&) REQUIRES(mu_) {
          draws_ = LinkDraws(conditions);
          markReachable(!conditions.outOfRange);
        },
        nullptr, [&] { peer_.setReachable(!conditions.outOfRange); });
  }

  LinkConditions linkConditions() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    LinkConditions conditions = draws_.conditions();
    // Range is kept in reachable_ alone, because setReachable can change it later. After
    // conditions with outOfRange set and then setReachable(true), this reports false, although the
    // draws still hold the old value.
    conditions.outOfRange = !reachable_;
    return conditions;
  }

  // Counts from the next request on; a request already past handle's lock uses the observer it
  // copied.
  void setLinkObserver(PhoneStandIn::LinkObserver observer) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    linkObserver_ = std::move(observer);
  }

  const DelayedAnswers& delayed() const { return *delayed_; }

  // detach drops the answers still delayed; once it returns none is being sent.
  void detach() { delayed_->stop(); }

  // ---- What the operator sees ----

  std::optional<PlistDictionaryPtr> record(const std::string& serviceOrderNo,
                                           const std::string& segmentNo) const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return rules_.record(serviceOrderNo, segmentNo);
  }

  std::optional<PlistDictionaryPtr> pushPayload(const std::string& serviceOrderNo,
                                                const std::string& segmentNo, bool allocation) const
      EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return rules_.pushPayload(serviceOrderNo, segmentNo, allocation);
  }

  PhoneStatus status() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    PhoneStatus s = rules_.status();
    s.reachable = reachable_;
    return s;
  }

  std::vector<SegmentSummary> segments() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return rules_.segments();
  }

 private:
  static void notify(const PhoneStandIn::LinkObserver& observer, const PlistDictionaryPtr& request,
                     const LinkDecision& decision) {
    if (observer) {
      runGuarded("Phone stand-in: the link observer", [&] { observer(request, decision); });
    }
  }

  PhonePeer& peer_;
  mutable Mutex mu_;
  Mutex sendMu_ ACQUIRED_AFTER(mu_);  // keeps deliveries in the order they were computed
  PhoneRules rules_ GUARDED_BY(mu_);
  bool reachable_ GUARDED_BY(mu_) = true;
  // The link: the draws of the conditions in force and who hears of them.
  LinkDraws draws_ GUARDED_BY(mu_);
  PhoneStandIn::LinkObserver linkObserver_ GUARDED_BY(mu_);
  // Set once by attachLink, before the stand-in takes requests; safe from any thread itself.
  std::unique_ptr<DelayedAnswers> delayed_;
};

PhoneStandIn::PhoneStandIn(PhonePeer& peer, PhoneDataSet data,
                           std::shared_ptr<const WatchTexts> texts,
                           std::shared_ptr<TaskRunner> linkRunner)
    : peer_(peer), impl_(std::make_shared<Impl>(peer, std::move(data), std::move(texts))) {
  impl_->attachLink(std::move(linkRunner));
  // The handlers hold the state, not this object, so a request in flight outlives detaching.
  peer_.setRequestHandler([impl = impl_](PlistDictionaryPtr request, PhoneResponder responder) {
    impl->handle(request, responder);
  });
  peer_.setWatchLeftHandler([impl = impl_] { impl->watchLeft(); });
}

PhoneStandIn::~PhoneStandIn() {
  peer_.setRequestHandler({});
  peer_.setWatchLeftHandler({});
  impl_->detach();
}

// Takes the same path as a request from the peer, so the link's conditions apply here as well.
void PhoneStandIn::handleRequest(PlistDictionaryPtr request, PhoneResponder responder) {
  impl_->handle(request, responder);
}

void PhoneStandIn::sendLogin() {
  impl_->sendLogin();
}
void PhoneStandIn::logOut() {
  impl_->logOut();
}

// An empty text is passed as an absent value, so the message does not carry an empty text.
void PhoneStandIn::resetWatch(const std::string& msg) {
  impl_->sendMessages(
      {PlistDictionary::make({{names::kMethod, names::kResetwatchMethod},
                              {names::kMsg, msg.empty() ? PlistValue() : PlistValue(msg)}})});
}

void PhoneStandIn::restartWatch() {
  impl_->sendMessages({PlistDictionary::make({{names::kMethod, names::kRestartWatch}})});
}

void PhoneStandIn::setInternetAvailable(bool available) {
  impl_->setInternetAvailable(available);
}
bool PhoneStandIn::toggleInternet() {
  return impl_->toggleInternet();
}
void PhoneStandIn::setReachable(bool reachable) {
  impl_->setReachable(reachable);
}
void PhoneStandIn::setLinkConditions(const LinkConditions& conditions) {
  impl_->setLinkConditions(conditions);
}
LinkConditions PhoneStandIn::linkConditions() const {
  return impl_->linkConditions();
}
void PhoneStandIn::setLinkObserver(LinkObserver observer) {
  impl_->setLinkObserver(std::move(observer));
}
std::size_t PhoneStandIn::delayedAnswers() const {
  return impl_->delayed().count();
}
std::size_t PhoneStandIn::delayedBytes() const {
  return impl_->delayed().bytes();
}

// A null message is ignored, so nothing reaches the watch.
void PhoneStandIn::sendMessage(PlistDictionaryPtr message) {
  if (!message) return;
  impl_->sendMessages({std::move(message)});
}

// Returns the payload for the caller to deliver; nothing goes over the link from here.
std::optional<PlistDictionaryPtr> PhoneStandIn::pushAllocationPayload(
    const std::string& serviceOrderNo, const std::string& segmentNo) const {
  return impl_->pushPayload(serviceOrderNo, segmentNo, true);
}

std::optional<PlistDictionaryPtr> PhoneStandIn::pushDeallocationPayload(
    const std::string& serviceOrderNo, const std::string& segmentNo) const {
  return impl_->pushPayload(serviceOrderNo, segmentNo, false);
}

PhoneStatus PhoneStandIn::status() const {
  return impl_->status();
}
std::vector<SegmentSummary> PhoneStandIn::segments() const {
  return impl_->segments();
}
std::optional<PlistDictionaryPtr> PhoneStandIn::record(const std::string& serviceOrderNo,
                                                       const std::string& segmentNo) const {
  return impl_->record(serviceOrderNo, segmentNo);
}

}  // namespace kestrava::sim
