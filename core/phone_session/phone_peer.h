// PhonePeer: the phone's end of a phone session, as the phone double in tests and the phone
// stand-in see it, whatever carries the dictionaries (in process or over the phone link).
#pragma once

#include <functional>
#include <memory>

#include "core/phone_session/phone_session.h"
#include "core/plist_value.h"

namespace kestrava {

// PhoneResponder answers one request of the watch: exactly one of reply or fail takes effect;
// later calls are ignored. Copies share the one answer. Safe from any thread.
class PhoneResponder {
 public:
  using ReplyFn = std::function<void(PlistDictionaryPtr reply)>;
  using FailFn = std::function<void(const PhoneError& error)>;

  PhoneResponder(ReplyFn reply, FailFn fail);
  void reply(PlistDictionaryPtr reply) const;
  void fail(const PhoneError& error) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A request from the watch, with the means to answer it.
using PhoneRequestHandler =
    std::function<void(PlistDictionaryPtr request, PhoneResponder responder)>;

class PhonePeer {
 public:
  PhonePeer() = default;
  PhonePeer(const PhonePeer&) = delete;
  PhonePeer& operator=(const PhonePeer&) = delete;
  virtual ~PhonePeer() = default;

  // setRequestHandler: every request the watch sends from now on goes to handler, on a thread of
  // the peer's (never the watch's delivery thread). Without a handler a request is held until
  // the peer's own means answer it (test doubles) or failed (transports).
  virtual void setRequestHandler(PhoneRequestHandler handler) = 0;

  // sendMessageToWatch delivers a phone message to the watch's delegate as a message that
  // expects a reply (the watch never answers it). Dropped when the watch is not reachable.
  virtual void sendMessageToWatch(PlistDictionaryPtr message) = 0;

  // sendApplicationContext publishes an application context to the watch.
  virtual void sendApplicationContext(PlistDictionaryPtr context) = 0;

  // setReachable false makes the phone unreachable: the watch's isReachable turns false, its
  // sends fail at once and requests in flight fail; true makes it reachable again.
  virtual void setReachable(bool reachable) = 0;

  // setWatchLeftHandler: handler runs, on a thread of the peer's, each time the watch it carries
  // goes away (its connection ended): nothing that watch asked can be answered any more, so the
  // phone may forget it at once. A peer that carries one watch for its whole life never calls
  // it, which is what this default does.
  using WatchLeftHandler = std::function<void()>;
  virtual void setWatchLeftHandler(WatchLeftHandler handler) { (void)handler; }
};

}  // namespace kestrava
