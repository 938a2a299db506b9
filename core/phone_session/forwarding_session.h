// ForwardingSession: a phone session that hands every call to another one, the base of the
// wrappers that watch or change a session's traffic.
#pragma once

#include <memory>
#include <string>

#include "core/phone_session/phone_session.h"

namespace kestrava {

// ForwardingSession forwards each call to inner as it stands; a subclass overrides the calls it
// adds something to and calls the base (or inner) for the rest. It keeps every guarantee of inner.
//
//   class LoggingSession final : public ForwardingSession {
//    public:
//     using ForwardingSession::ForwardingSession;
//     void activateSession() override { log("activating"); ForwardingSession::activateSession(); }
//   };
class ForwardingSession : public PhoneSession {
 public:
  // REQUIRES: inner is not null.
  explicit ForwardingSession(std::shared_ptr<PhoneSession> inner);

  const std::shared_ptr<PhoneSession>& inner() const { return inner_; }

  void setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) override;
  void activateSession() override;
  bool isReachable() const override;
  void sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                   ErrorHandler errorHandler) override;
  std::string describe() const override;

 private:
  const std::shared_ptr<PhoneSession> inner_;
};

}  // namespace kestrava
