// PhoneStandIn: a companion phone that answers the watch's requests from a data set the way the
// real phone app does, and offers the operator's actions (log in, reset, internet, pushes...).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/phone_session/phone_peer.h"
#include "core/plist_value.h"
#include "core/task_runner.h"
#include "sim/stand_ins/link_conditions.h"
#include "sim/stand_ins/phone_data_set.h"
#include "sim/stand_ins/phone_rules.h"
#include "sim/stand_ins/watch_texts.h"

namespace kestrava::sim {

// PhoneStandIn attaches to a PhonePeer and answers every request of the watch: it replies and
// then sends the later messages (alerts, pages, outcomes) with PhonePeer::sendMessageToWatch,
// keeping its data consistent as the real phone would. Records it sends are never changed
// afterwards: a change replaces the phone's record with a new one.
//
//   auto data = loadPhoneDataSet(path);
//   PhoneStandIn phone(peer, std::move(data).value(), texts);
//   phone.sendLogin();
//
// Requests arrive on the peer's threads while the operator's actions may come from any thread;
// all of them are safe to call concurrently. REQUIRES: peer outlives the stand-in, and it never
// calls the request handler from inside reply() or sendMessageToWatch().
//
// The link's conditions (setLinkConditions) apply here, so the in-process phone and kestrava-phone
// behave alike: a delayed request is answered from a task posted with postAfter on linkRunner,
// and computed only then (what the phone does with it happens late too); a request never answered
// is never seen by the phone's data at all; out of range is the peer's own reachability. The link
// holds at most DelayedAnswers::kMaxAnswers delayed answers (kMaxBytes of requests) for the watch:
// a request past them fails at once with the link's delivery error, and the phone never sees it.
// When the watch leaves (PhonePeer's watch-left handler) every answer still delayed for it goes.
//
// The stand-in ties together the phone's data rules (PhoneRules), the routing of requests to
// them (routeRequest) and the link's delayed answers (DelayedAnswers); the operator's actions as
// values are applied by apply (phone_actions.h).
class PhoneStandIn {
 public:
  // linkRunner runs the delayed answers; without one the stand-in starts a thread of its own the
  // first time an answer is delayed. Tests give a manual runner and move its clock.
  PhoneStandIn(PhonePeer& peer, PhoneDataSet data, std::shared_ptr<const WatchTexts> texts,
               std::shared_ptr<TaskRunner> linkRunner = nullptr);
  PhoneStandIn(const PhoneStandIn&) = delete;
  PhoneStandIn& operator=(const PhoneStandIn&) = delete;
  // Detaches from the peer; a request already being answered still completes, and an answer
  // still delayed is dropped.
  ~PhoneStandIn();

  // ---- Operator actions ----

  // sendLogin logs the technician in on the phone and sends the login message.
  void sendLogin();
  // logOut logs the technician out: the watch is reset with the logged-out text and every
  // later request finds the phone logged out.
  void logOut();
  // resetWatch orders the watch to forget the technician ({"Method": "resetwatch"}), with msg
  // as the text its home screen shows (left out when empty).
  void resetWatch(const std::string& msg = {});
  // restartWatch orders the watch to repeat its configuration handshake.
  void restartWatch();
  // setInternetAvailable switches the phone's own internet; while it is off every request is
  // answered with "NoInternetTitle" and changes nothing.
  void setInternetAvailable(bool available);
  // toggleInternet flips it and returns the new state.
  bool toggleInternet();
  // setReachable makes the phone unreachable for the watch (false) or reachable again; it is the
  // out-of-range part of the link's conditions.
  void setReachable(bool reachable);
  // setLinkConditions applies conditions from now on: the draws start again from their seed, and
  // the peer is made unreachable or reachable as outOfRange says. Answers already delayed keep
  // their delay; going out of range drops them (the watch has failed them already).
  void setLinkConditions(const LinkConditions& conditions);
  // linkConditions: the conditions in force, outOfRange as the phone's reachability is now.
  LinkConditions linkConditions() const;
  // A LinkObserver hears of each request that is delayed or never answered, on the thread that
  // brought the request, before the answer (if any) is sent (one the link refuses past its bound
  // is heard of as delayed, then fails).
  // REQUIRES: it does not call back into the stand-in.
  using LinkObserver =
      std::function<void(const PlistDictionaryPtr& request, const LinkDecision& decision)>;
  void setLinkObserver(LinkObserver observer);
  // delayedAnswers: how many answers the link holds back now, and the bytes of their requests.
  std::size_t delayedAnswers() const;
  std::size_t delayedBytes() const;
  // sendMessage sends any dictionary to the watch as a phone message.
  void sendMessage(PlistDictionaryPtr message);

  // pushAllocationPayload builds the remote notification that allocates the segment to the
  // technician ({"aps": {"alert"}, "ACT": 0, "PD": {...}}); pushDeallocationPayload the one that
  // takes it away ("ACT" 1). Empty when the phone has no such segment. The phone's data does
  // not change: the notification is only built, for the caller to deliver.
  std::optional<PlistDictionaryPtr> pushAllocationPayload(const std::string& serviceOrderNo,
                                                          const std::string& segmentNo) const;
  std::optional<PlistDictionaryPtr> pushDeallocationPayload(const std::string& serviceOrderNo,
                                                            const std::string& segmentNo) const;

  PhoneStatus status() const;
  std::vector<SegmentSummary> segments() const;
  // record is the ServiceOrderRecord of the segment as the phone holds it now; empty when the
  // phone has no such segment.
  std::optional<PlistDictionaryPtr> record(const std::string& serviceOrderNo,
                                           const std::string& segmentNo) const;

  // ---- Requests ----

  // handleRequest answers one request of the watch; it is the handler given to the peer.
  void handleRequest(PlistDictionaryPtr request, PhoneResponder responder);

  class Impl;

 private:
  PhonePeer& peer_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace kestrava::sim
