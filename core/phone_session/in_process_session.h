// InProcessSession: a phone session whose phone end lives in the same process. The phone end,
// InProcessPhone, is the phone double that tests drive and the phone stand-in's link.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "core/phone_session/phone_peer.h"
#include "core/phone_session/phone_session.h"
#include "core/task_runner.h"

namespace kestrava {

namespace detail {
class InProcessLink;
}

// InProcessPhone is the phone's end. Without a request handler the requests wait until a test
// answers them (replyToOldest, failOldest, unanswered), with one the handler answers them on the
// phone's own thread. (Tests that read every request sent wrap the session in a RecordingSession,
// core/testing/recording_session.h.)
class InProcessPhone final : public PhonePeer {
 public:
  // A request the phone holds, with the means to answer it once.
  struct Request {
    PlistDictionaryPtr message;
    PhoneResponder responder;
  };

  explicit InProcessPhone(std::shared_ptr<detail::InProcessLink> link);

  void setRequestHandler(PhoneRequestHandler handler) override;
  // Dropped, with a log line, while the watch's session is not activated or the link is down.
  void sendMessageToWatch(PlistDictionaryPtr message) override;
  // Delivered while the watch's session is active; otherwise the latest context waits for the
  // activation.
  void sendApplicationContext(PlistDictionaryPtr context) override;
  // false fails every request in flight, once, and every send at once, until true again.
  void setReachable(bool reachable) override;

  // unanswered: requests held for a test to answer (no request handler was set), oldest first.
  std::vector<Request> unanswered() const;
  std::size_t unansweredCount() const;
  // replyToOldest / failOldest answer the oldest held request; false when none is held.
  bool replyToOldest(PlistDictionaryPtr reply);
  bool failOldest(const PhoneError& error);
  // watchReplyCount: how many phone messages the watch answered through their reply channel.
  std::size_t watchReplyCount() const;

 private:
  std::shared_ptr<detail::InProcessLink> link_;
};

// InProcessRunners are the link's two runners: the watch's delivery and the phone's. One left
// empty is made as a SerialTaskRunner on a thread of its own; a page gives runners on its one loop.
struct InProcessRunners {
  std::shared_ptr<TaskRunner> delivery;
  std::shared_ptr<TaskRunner> phone;
};

// InProcessSession is the watch's end. It keeps every guarantee of PhoneSession: sends return at
// once; one of the two handlers runs, once, on the delivery thread; the delegate and the
// handlers run there one at a time; a send while unreachable fails at once; a request without an
// answer fails after the reply time-out. Destroying the session fails the requests still in
// flight and stops its threads.
class InProcessSession final : public PhoneSession {
 public:
  static constexpr std::chrono::milliseconds kDefaultReplyTimeout{10000};

  explicit InProcessSession(std::chrono::milliseconds replyTimeout = kDefaultReplyTimeout,
                            InProcessRunners runners = {});
  ~InProcessSession() override;

  // phone is this session's phone end.
  std::shared_ptr<InProcessPhone> phone() const { return phone_; }

  // flush returns once nothing is queued or running on the delivery thread or the phone's
  // thread, including what they queued for each other. Delayed time-outs not yet due do not
  // count. REQUIRES: not called on either of those threads (it then returns at once). With
  // runners given at construction it returns at once: their owner turns them.
  void flush();

  void setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) override;
  void activateSession() override;
  bool isReachable() const override;
  void sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                   ErrorHandler errorHandler) override;
  std::string describe() const override;

 private:
  std::shared_ptr<detail::InProcessLink> link_;
  std::shared_ptr<InProcessPhone> phone_;
};

}  // namespace kestrava
