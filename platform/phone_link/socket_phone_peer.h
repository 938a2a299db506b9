// SocketPhonePeer: the phone's end of the phone link. It listens on the Unix-domain socket, lets
// one watch at a time connect, and hands the watch's requests to the phone's request handler.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/phone_session/phone_peer.h"
#include "core/status.h"
#include "platform/phone_link/link_stats.h"

namespace kestrava::phone_link {

struct SocketPeerOptions {
  // Where to listen; empty means defaultSocketPath(). Its folder is created (0700) when missing.
  std::string socketPath;
  // A watch that does not send its hello within this time is dropped.
  std::chrono::milliseconds helloTimeout{5000};
  // The user the watch process must run as; unset means this process's own user. Only tests set
  // it, to see a peer of another user refused.
  std::optional<uid_t> peerUid;
  // For a request handler that answers at once or hands the request on, and never waits: it
  // runs on the peer's I/O thread as each request is read, which saves a thread hand-off per
  // round trip. A handler that may wait must leave this off: the link stands still meanwhile.
  bool answerOnIoThread = false;
};

// SocketPhonePeer implements PhonePeer over the socket:
// - Each request of the watch goes to the request handler on the peer's own handler thread (or
//   its I/O thread, with answerOnIoThread), one at a time, in order; the PhoneResponder it gets
//   writes the reply or error frame, once, if that watch is still connected (a watch that
//   reconnected has already failed the request). A request
//   that comes while no handler is set waits for one (the watch's reply time-out still holds),
//   so a phone may attach its handler right after listen. The requests of a watch whose
//   connection ended that the handler has not yet taken are dropped with a log line.
// - sendMessageToWatch sends a message expecting a reply (the watch never answers; an answer
//   that comes is ignored); dropped with a log line when no watch is connected.
// - sendApplicationContext sends a context; without a watch the latest one waits for the next
//   watch to connect.
// - setReachable(false) drops the watch and refuses every connection until setReachable(true).
// - A watch that has hung up is gone at once: the requests it left unread are dropped instead of
//   answered (their replies could not reach it; a message that expects none is still handed
//   on), a new watch is let in in its place, and the watch-left handler runs as its connection
//   ends. So a watch that flooded the phone and left delays the next one by no more than the
//   request being answered as it left.
// Destroying the peer closes the connection and removes the socket file.
class SocketPhonePeer final : public PhonePeer {
 public:
  // listen prepares the folder, refuses a socket path that another phone is listening on or that
  // is not a socket, binds the socket with mode 0600 and starts accepting.
  static Result<std::shared_ptr<SocketPhonePeer>> listen(SocketPeerOptions options = {});
  ~SocketPhonePeer() override;

  void setRequestHandler(PhoneRequestHandler handler) override;
  void sendMessageToWatch(PlistDictionaryPtr message) override;
  void sendApplicationContext(PlistDictionaryPtr context) override;
  void setReachable(bool reachable) override;
  void setWatchLeftHandler(WatchLeftHandler handler) override;

  // isWatchConnected is true while a watch is connected and greeted.
  bool isWatchConnected() const;
  const std::string& socketPath() const;
  LinkStats stats() const;

  struct Impl;
  explicit SocketPhonePeer(std::shared_ptr<Impl> impl);

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kestrava::phone_link
