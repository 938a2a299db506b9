// SocketPhoneSession: the watch's phone session carried over the phone link, a Unix-domain
// stream socket to the phone process (kestrava-phone or the simulator's phone mode).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/phone_session/phone_session.h"
#include "platform/phone_link/link_stats.h"

namespace kestrava::phone_link {

struct SocketSessionOptions {
  // The phone's socket; empty means defaultSocketPath().
  std::string socketPath;
  // How long a request waits for the phone's reply before its error handler runs.
  std::chrono::milliseconds replyTimeout{30000};
  // After a failed or lost connection the session tries again after firstReconnectDelay,
  // doubling the wait up to maxReconnectDelay until it is connected again.
  std::chrono::milliseconds firstReconnectDelay{100};
  std::chrono::milliseconds maxReconnectDelay{2000};
  // A phone that does not send its hello within this time is dropped.
  std::chrono::milliseconds helloTimeout{5000};
  // The user the phone process must run as; unset means this process's own user. Only tests
  // set it, to see a peer of another user refused.
  std::optional<uid_t> peerUid;
};

// SocketPhoneSession keeps every guarantee of PhoneSession:
// - sendMessage returns at once; then exactly one of its handlers runs, on the delivery thread:
//   the reply handler with the phone's reply, or the error handler with kCodeNotReachable (sent
//   while not reachable, or the connection was lost before the reply), kCodeReplyTimedOut
//   (replyTimeout passed), kCodeInvalidMessage (the message cannot cross the wire, or the
//   phone's reply could not be read) or the phone's own error.
// - The delegate's calls and every handler run on one delivery thread, one at a time.
// - isReachable is true only while connected and greeted.
// - After activateSession it connects, and after any failure or loss reconnects by itself.
// Phone messages arrive as sessionDidReceiveMessageReplyHandler (one sent without expecting a
// reply is dropped with a log line, as the watch has no delegate call for it); contexts as
// sessionDidReceiveApplicationContext. Destroying the session fails the requests in flight.
class SocketPhoneSession final : public PhoneSession,
                                 public std::enable_shared_from_this<SocketPhoneSession> {
 public:
  explicit SocketPhoneSession(SocketSessionOptions options = {});
  ~SocketPhoneSession() override;

  void setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) override;
  void activateSession() override;
  bool isReachable() const override;
  void sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                   ErrorHandler errorHandler) override;
  std::string describe() const override;

  const std::string& socketPath() const;
  LinkStats stats() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kestrava::phone_link
