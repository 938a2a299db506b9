// PhoneSession: the seam to the paired-device session with the companion phone, and the
// delegate through which the session hands over what the phone sends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/plist_value.h"

namespace kestrava {

// PhoneError says why a request got no reply. code is one of the kCode* values.
struct PhoneError {
  static constexpr int kCodeNotReachable = 7007;
  static constexpr int kCodeDeliveryFailed = 7014;
  static constexpr int kCodeReplyTimedOut = 7012;
  static constexpr int kCodeInvalidMessage = 7010;

  int code = kCodeDeliveryFailed;
  std::string message;

  // describe renders the error for the diagnostic log.
  std::string describe() const;
};

enum class ActivationState { kNotActivated = 0, kInactive = 1, kActivated = 2 };

using ReplyHandler = std::function<void(PlistDictionaryPtr reply)>;
using ErrorHandler = std::function<void(const PhoneError& error)>;

class PhoneSession;

// PhoneSessionDelegate receives the session's calls, always on the session's delivery thread and
// one at a time.
class PhoneSessionDelegate {
 public:
  virtual ~PhoneSessionDelegate() = default;
  virtual void sessionActivationDidCompleteWithStateError(
      PhoneSession& session, ActivationState state, const std::optional<PhoneError>& error) = 0;
  // A phone message that expects a reply; replyChannel may be left unused.
  virtual void sessionDidReceiveMessageReplyHandler(PhoneSession& session,
                                                    PlistDictionaryPtr message,
                                                    ReplyHandler replyChannel) = 0;
  virtual void sessionDidReceiveApplicationContext(PhoneSession& session,
                                                   PlistDictionaryPtr context) = 0;
};

// PhoneSession carries dictionaries between the watch and the phone.
//
// Guarantees of every implementation:
// - sendMessage returns at once; later exactly one of its handlers runs: the reply handler with
//   the phone's reply, or the error handler when the phone is not reachable (at once), delivery
//   fails, the connection is lost, or no reply comes within the reply time-out. No retries.
// - The delegate's calls and all reply and error handlers run on the session's delivery thread,
//   never on the caller's, one call at a time.
// - An exception thrown by a delegate call or a handler is logged and stops nothing.
class PhoneSession {
 public:
  PhoneSession() = default;
  PhoneSession(const PhoneSession&) = delete;
  PhoneSession& operator=(const PhoneSession&) = delete;
  virtual ~PhoneSession() = default;

  // defaultSession is the one session of the extension, the same on every call. It requires
  // that one was installed with setDefaultSession (the platform's start-up, or a test).
  static std::shared_ptr<PhoneSession> defaultSession();
  // setDefaultSession installs session and returns the one installed before.
  static std::shared_ptr<PhoneSession> setDefaultSession(std::shared_ptr<PhoneSession> session);

  // setDelegate: incoming messages and activation results go to delegate from now on.
  virtual void setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) = 0;
  // activateSession returns at once; the delegate hears of the activation later. Activating an
  // active session does no harm.
  virtual void activateSession() = 0;
  // isReachable is true when the phone can receive a live message now. Safe from any thread.
  virtual bool isReachable() const = 0;
  // sendMessage hands message to the phone. Safe from any thread.
  virtual void sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                           ErrorHandler errorHandler) = 0;
  // describe renders the session for the diagnostic log.
  virtual std::string describe() const = 0;
};

}  // namespace kestrava
