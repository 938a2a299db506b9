// LinkEndpoint: what the two ends of the phone link share: the I/O thread and its poll loop, the
// greeting with its mirrored role check, the reading of payloads and the outbox of frames bound to
// one connection. The watch's session and the phone's peer derive from it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/mutex.h"
#include "core/status.h"
#include "core/thread_annotations.h"
#include "platform/phone_link/link_io.h"
#include "platform/phone_link/link_stats.h"
#include "platform/phone_link/wire_codec.h"

namespace kestrava::phone_link {

// LinkRoles names this end and the end it expects: the hello each end sends carries its own role,
// and each end checks that the other greets with the role it expects.
struct LinkRoles {
  std::string_view own;       // kRoleWatch or kRolePhone
  std::string_view peer;      // the role the other end must greet with
  std::string_view peerName;  // "phone" or "watch", in log lines and failures
};

class LinkEndpoint : public std::enable_shared_from_this<LinkEndpoint> {
 public:
  using Clock = std::chrono::steady_clock;

  LinkEndpoint(const LinkEndpoint&) = delete;
  LinkEndpoint& operator=(const LinkEndpoint&) = delete;
  virtual ~LinkEndpoint() = default;

  const std::string& socketPath() const { return socketPath_; }
  // isGreeted is true while connected and both hellos have been exchanged. Any thread.
  bool isGreeted() const EXCLUDES(mu_);
  // stats is a snapshot of this end. Any thread.
  LinkStats stats() const EXCLUDES(mu_);

 protected:
  // socketPath empty means defaultSocketPath(); peerUid unset means this process's own user.
  LinkEndpoint(LinkRoles roles, std::string socketPath, std::chrono::milliseconds helloTimeout,
               std::optional<uid_t> peerUid);

  // ---- any thread ----

  // startIo starts the I/O thread, once, unless stopping.
  void startIo() EXCLUDES(mu_);
  // stopIo stops and joins the I/O thread; alsoUnderLock runs in the same hold of mu_ that marks
  // the end as stopping (annotate it REQUIRES(mu_) when it touches guarded state).
  void stopIo(const std::function<void()>& alsoUnderLock = {}) EXCLUDES(mu_);
  // queueFor queues frame for the connection numbered serial; false when that one is gone.
  bool queueFor(std::uint64_t serial, std::vector<std::uint8_t> frame) EXCLUDES(mu_);
  // pushLocked sends frame on the current connection: written by the calling thread when nothing
  // waits before it, the rest left to the I/O thread. Requires greeted_.
  void pushLocked(std::vector<std::uint8_t> frame) REQUIRES(mu_);
  std::uint64_t currentSerial() const EXCLUDES(mu_);
  // acceptingLocked: whether this end lets a connection be made.
  virtual bool acceptingLocked() const REQUIRES(mu_) { return true; }
  // handlersIdle: nothing queued or running on the end's thread that runs handlers.
  virtual bool handlersIdle() const = 0;

  // ---- the I/O thread ----

  // openConnection takes a connected socket whose peer user was checked, sends this end's hello
  // and starts the hello time-out.
  void openConnection(UniqueFd fd);
  // dropConnection closes the connection and forgets its outbox; alsoUnderLock runs in the same
  // hold of mu_ (annotate it REQUIRES(mu_) when it touches guarded state). Returns whether the
  // connection had been greeted.
  bool dropConnection(const std::function<void()>& alsoUnderLock = {}) EXCLUDES(mu_);
  bool hasConnection() const { return connection_ != nullptr; }
  // peerHungUp: the other end has closed the connection, whatever of it is still unread.
  bool peerHungUp() const;
  // queueNow queues frame on the connection at once, ahead of the outbox. REQUIRES: a connection.
  void queueNow(std::vector<std::uint8_t> frame) { connection_->queue(std::move(frame)); }

  // Hooks of the I/O thread, in the order one turn of the loop calls them.
  // beforePoll: connect or refuse before waiting.
  virtual void beforePoll() {}
  // listenerFd: a descriptor to poll for incoming connections, or -1.
  virtual int listenerFd() const { return -1; }
  // nextWakeup: when the end must act by itself even if nothing arrives.
  virtual Clock::time_point nextWakeup() { return Clock::time_point::max(); }
  // acceptConnection: listenerFd() is readable.
  virtual void acceptConnection() {}
  // connectionFailed: the connection broke, closed, or sent what ends it (why says which);
  // closedCleanly when the other end closed between frames. The end calls dropConnection.
  virtual void connectionFailed(const std::string& why, bool closedCleanly) = 0;
  // afterIo: the end's own time-outs.
  virtual void afterIo() {}

  // Hooks of the payloads, on the I/O thread.
  // onGreeted: the other end's hello was right; greeted_ is set and the serial counted.
  virtual void onGreeted() = 0;
  // onUnreadableFrame: a frame after the greeting could not be read; decoded keeps what was.
  virtual void onUnreadableFrame(const DecodedEnvelope& decoded) = 0;
  // onEnvelope: any envelope but a hello, after the greeting.
  virtual void onEnvelope(Envelope& envelope) = 0;

  const LinkRoles roles_;
  const std::string socketPath_;
  const std::chrono::milliseconds helloTimeout_;
  const uid_t ownUid_;
  const uid_t peerUid_;
  Waker waker_;

  // mu_ guards the members below and the derived end's shared state.
  mutable Mutex mu_;
  bool greeted_ GUARDED_BY(mu_) = false;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::uint64_t connectionSerial_ GUARDED_BY(mu_) = 0;
  std::uint64_t attempts_ GUARDED_BY(mu_) = 0;  // see LinkStats::attempts
  std::thread ioThread_ GUARDED_BY(mu_);

 private:
  struct Outgoing {
    std::uint64_t connection;
    std::vector<std::uint8_t> frame;
  };

  void runIo() EXCLUDES(mu_);
  int waitMillis() EXCLUDES(mu_);
  void moveOutboxToConnection() EXCLUDES(mu_);
  Status serviceConnection(short revents) EXCLUDES(mu_);
  Status handlePayload(const std::vector<std::uint8_t>& payload) EXCLUDES(mu_);
  void publishCounts() EXCLUDES(mu_);

  std::deque<Outgoing> outbox_ GUARDED_BY(mu_);
  // The greeted connection, which other threads write to directly.
  std::shared_ptr<FrameConnection> writer_ GUARDED_BY(mu_);
  bool connected_ GUARDED_BY(mu_) = false;
  bool writing_ GUARDED_BY(mu_) = false;
  std::uint64_t framesSent_ GUARDED_BY(mu_) = 0;
  std::uint64_t framesReceived_ GUARDED_BY(mu_) = 0;

  // Owned by the I/O thread (and shared with writer_ while greeted).
  std::shared_ptr<FrameConnection> connection_;
  Clock::time_point helloDeadline_;
};

}  // namespace kestrava::phone_link
