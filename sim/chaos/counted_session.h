// CountedSession: a phone session wrapper that checks the session's promise of exactly one
// handler per request, for the chaos soak.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/phone_session/phone_session.h"

namespace kestrava::sim {

// CountedSession forwards everything to the session it wraps and numbers every request. It
// counts the requests whose reply or error handler has run and notes every breach: a handler
// that runs a second time. Safe from any thread.
class CountedSession final : public PhoneSession {
 public:
  // A fault the wrapper can inject into the next request, so that a test can see the soak's
  // checks catch a session that breaks its promise.
  enum class Fault { kNone, kSwallowHandler, kRunHandlerTwice };

  explicit CountedSession(std::shared_ptr<PhoneSession> inner);

  const std::shared_ptr<PhoneSession>& inner() const { return inner_; }

  // sent: requests handed to the session; completed: requests whose handler ran (once counted).
  std::uint64_t sent() const;
  std::uint64_t completed() const;
  // outstanding describes the requests still waiting for their handler, oldest first
  // ("request 12 (MenuAction)").
  std::vector<std::string> outstanding() const;
  // takeBreaches returns the breaches noted since the last call (one line each) and forgets them.
  std::vector<std::string> takeBreaches();
  // injectFault applies fault to the next request sent.
  void injectFault(Fault fault);

  void setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) override;
  void activateSession() override;
  bool isReachable() const override;
  void sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                   ErrorHandler errorHandler) override;
  std::string describe() const override;

 private:
  struct Ledger;

  const std::shared_ptr<PhoneSession> inner_;
  const std::shared_ptr<Ledger> ledger_;
};

}  // namespace kestrava::sim
