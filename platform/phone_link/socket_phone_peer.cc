// The phone end of the phone link: the listening socket and the one watch connection on the
// shared endpoint's I/O thread, and a handler thread for the watch's requests (unless they are
// answered on the I/O thread).
#include "platform/phone_link/socket_phone_peer.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <utility>

#include "core/log.h"
#include "core/mutex.h"
#include "core/serial_task_runner.h"
#include "core/thread_annotations.h"
#include "platform/phone_link/link_endpoint.h"
#include "platform/phone_link/link_io.h"
#include "platform/phone_link/peer_credentials.h"
#include "platform/phone_link/socket_path.h"
#include "platform/phone_link/wire_codec.h"

namespace kestrava::phone_link {
namespace {

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// clearStalePath removes a socket file left by a phone that is gone, and refuses a path that
// a live phone listens on or that is not a socket at all.
Status clearStalePath(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Status::success();
    return Status::error(fmt::format("{} cannot be examined: {}", path, std::strerror(errno)));
  }
  if (!S_ISSOCK(st.st_mode)) {
    return Status::error(fmt::format("{} exists and is not a socket; it is left alone", path));
  }
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = addressOf(path);
  if (probe.valid() &&
      ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return Status::error(fmt::format("another phone is already listening at {}", path));
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return Status::error(
        fmt::format("the stale socket {} cannot be removed: {}", path, std::strerror(errno)));
  }
  return Status::success();
}

}  // namespace

struct SocketPhonePeer::Impl final : LinkEndpoint {
  struct QueuedRequest {
    PlistDictionaryPtr body;
    PhoneResponder responder;
  };

  explicit Impl(SocketPeerOptions options)
      : LinkEndpoint(LinkRoles{kRolePhone, kRoleWatch, "watch"}, std::move(options.socketPath),
                     options.helloTimeout, options.peerUid),
        answerOnIoThread_(options.answerOnIoThread),
        handlers_("Phone link requests") {}

  std::shared_ptr<Impl> self() { return std::static_pointer_cast<Impl>(shared_from_this()); }

  Status bindAndListen() {
    if (auto r = checkSocketPathLength(socketPath_); !r.ok()) return r;
    if (auto r = preparePrivateFolder(socketFolderOf(socketPath_), ownUid_); !r.ok()) {
      return r;
    }
    if (auto r = clearStalePath(socketPath_); !r.ok()) return r;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return Status::error(fmt::format("socket(): {}", std::strerror(errno)));
    const sockaddr_un address = addressOf(socketPath_);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      return Status::error(
          fmt::format("cannot listen at {}: {}", socketPath_, std::strerror(errno)));
    }
    // The folder already keeps others out; the socket's own mode says the same.
    struct stat st {};
    if (chmod(socketPath_.c_str(), 0600) != 0 || lstat(socketPath_.c_str(), &st) != 0 ||
        ::listen(fd.get(), 4) != 0) {
      const std::string why = std::strerror(errno);
      unlink(socketPath_.c_str());
      return Status::error(fmt::format("cannot listen at {}: {}", socketPath_, why));
    }
    boundDevice_ = st.st_dev;
    boundInode_ = st.st_ino;
    listener_ = std::move(fd);
    startIo();
    logf("Phone link: the phone listens at {}", socketPath_);
    return Status::success();
  }

  void stop() {
    stopIo();
    handlers_.stop();
    // Only the socket file this peer made is removed; another phone may have taken the path.
    struct stat st {};
    if (lstat(socketPath_.c_str(), &st) == 0 && st.st_dev == boundDevice_ &&
        st.st_ino == boundInode_) {
      unlink(socketPath_.c_str());
    }
  }

  void setRequestHandler(PhoneRequestHandler handler) EXCLUDES(mu_) {
    bool post = false;
    {
      MutexLock lock(mu_);
      requestHandler_ = std::move(handler);
      post = startDrainLocked();
    }
    // Requests that came before the handler are answered on the handler thread, in order.
    if (post) postDrain();
  }

  bool acceptingLocked() const override REQUIRES(mu_) { return reachable_; }
  bool handlersIdle() const override { return handlers_.idle(); }

  // startDrainLocked: whether a drain of the queued requests must be posted (one at a time is
  // posted, so that requests wait here, where a connection's end can drop them, rather than in
  // the handler thread's queue).
  bool startDrainLocked() REQUIRES(mu_) {
    if (!requestHandler_ || queued_.empty() || draining_) return false;
    draining_ = true;
    return true;
  }

  void postDrain() {
    handlers_.post([self = self()] { self->drain(); });
  }

  // ---- the handler thread ----

  // drain answers the queued requests, oldest first, until none is left or no handler is set.
  void drain() EXCLUDES(mu_) {
    for (;;) {
      PhoneRequestHandler handler;
      std::optional<QueuedRequest> request;
      {
        MutexLock lock(mu_);
        if (!requestHandler_ || queued_.empty()) {
          draining_ = false;
          return;
        }
        handler = requestHandler_;
        request.emplace(std::move(queued_.front()));
        queued_.pop_front();
      }
      handler(request->body, request->responder);
    }
  }

  // ---- any thread ----

  void sendMessage(PlistDictionaryPtr message) EXCLUDES(mu_) {
    auto frame = encodeFrame(MessageEnvelope{nextId_.fetch_add(1), true, std::move(message)});
    if (!frame.ok()) {
      logf("Phone link: phone message not sent: {}", frame.message());
      return;
    }
    MutexLock lock(mu_);
    if (!greeted_) {
      logf("Phone link: no watch is connected; phone message dropped");
      return;
    }
    pushLocked(std::move(frame).value());
  }

  void sendContext(PlistDictionaryPtr context) EXCLUDES(mu_) {
    auto frame = encodeFrame(ContextEnvelope{std::move(context)});
    if (!frame.ok()) {
      logf("Phone link: application context not sent: {}", frame.message());
      return;
    }
    MutexLock lock(mu_);
    if (!greeted_) {
      waitingContext_ = std::move(frame).value();
      return;
    }
    pushLocked(std::move(frame).value());
  }

  void setReachable(bool value) EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      reachable_ = value;
    }
    waker_.wake();
  }

  PhoneResponder responderFor(std::int64_t id, std::uint64_t serial, bool replyExpected) {
    std::weak_ptr<Impl> weak = self();
    auto reply = [weak, id, serial, replyExpected](PlistDictionaryPtr body) {
      auto self = weak.lock();
      if (!self || !replyExpected) return;
      auto frame = encodeFrame(ReplyEnvelope{id, std::move(body)});
      if (!frame.ok()) {
        logf("Phone link: reply to request {} cannot be sent: {}", id, frame.message());
        frame = encodeFrame(ErrorEnvelope{id, PhoneError::kCodeInvalidMessage,
                                          "The phone's reply cannot be sent: " + frame.message()});
        if (!frame.ok()) return;
      }
      self->queueFor(serial, std::move(frame).value());
    };
    auto fail = [weak, id, serial, replyExpected](const PhoneError& error) {
      auto self = weak.lock();
      if (!self || !replyExpected) return;
      auto frame = encodeFrame(ErrorEnvelope{id, error.code, error.message});
      if (frame.ok()) self->queueFor(serial, std::move(frame).value());
    };
    return PhoneResponder(std::move(reply), std::move(fail));
  }

  // ---- the I/O thread ----

  void beforePoll() override {
    bool refuse = false;
    {
      MutexLock lock(mu_);
      refuse = !reachable_;
    }
    if (refuse && hasConnection()) endConnection("the phone was made unreachable", false);
  }

  int listenerFd() const override { return listener_.get(); }

  void acceptConnection() override {
    UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) return;
    {
      MutexLock lock(mu_);
      if (!reachable_) return;  // closing it tells the watch the phone is not reachable
    }
    if (auto peer = verifyPeer(fd.get(), peerUid_); !peer.ok()) {
      logf("Phone link: refused a connection: {}", peer.message());
      return;
    }
    // A watch that hung up with requests still unread has left: the newcomer takes its place.
    if (hasConnection() && peerHungUp()) endConnection("the other end closed the connection", true);
    if (hasConnection()) {
      logf("Phone link: refused a second watch connection; one watch is connected already");
      return;
    }
    openConnection(std::move(fd));
  }

  void onGreeted() override {
    std::optional<std::vector<std::uint8_t>> context;
    {
      MutexLock lock(mu_);
      context.swap(waitingContext_);
    }
    if (context) queueNow(std::move(*context));
    logf("Phone link: a watch connected");
  }

  void onUnreadableFrame(const DecodedEnvelope& e) override {
    logf("Phone link: skipped a frame from the watch: {}", e.message());
    if (e.id && e.envelopeType == "message") {
      auto frame =
          encodeFrame(ErrorEnvelope{*e.id, PhoneError::kCodeInvalidMessage,
                                    "The phone could not read the request: " + e.message()});
      if (frame.ok()) queueNow(std::move(frame).value());
    }
  }

  void onEnvelope(Envelope& envelope) override {
    if (auto* message = std::get_if<MessageEnvelope>(&envelope)) {
      // Requests a watch sent before hanging up cannot be answered: reading on only drops them.
      if (message->replyExpected && peerHungUp()) {
        ++droppedOfGoneWatch_;
        return;
      }
      PhoneResponder responder = responderFor(message->id, currentSerial(), message->replyExpected);
      PhoneRequestHandler answerHere;
      bool post = false;
      {
        MutexLock lock(mu_);
        // Answered here only when nothing waits before it, so requests keep their order.
        if (answerOnIoThread_ && requestHandler_ && queued_.empty() && !draining_) {
          answerHere = requestHandler_;
        } else {
          queued_.push_back(QueuedRequest{std::move(message->body), std::move(responder)});
          post = startDrainLocked();
        }
      }
      if (answerHere) {
        runGuarded("Phone link: the request handler",
                   [&] { answerHere(std::move(message->body), std::move(responder)); });
      }
      if (post) postDrain();
      return;
    }
    if (std::holds_alternative<ContextEnvelope>(envelope)) {
      logf("Phone link: skipped an application context from the watch; the phone takes none");
    }
    // Replies and errors answer the phone's own messages, which expect nothing back.
  }

  // A connection closed before its hello (a watch giving up, a probe) is not worth a line.
  void connectionFailed(const std::string& why, bool closedCleanly) override {
    endConnection(why, !closedCleanly);
  }

  void endConnection(const std::string& why, bool log) {
    // The requests of a watch that has left are not answered: its successor would wait behind
    // them, and their answers could not be sent anyway.
    std::size_t dropped = std::exchange(droppedOfGoneWatch_, 0);
    WatchLeftHandler watchLeft;
    const bool wasGreeted = dropConnection([&]() REQUIRES(mu_) {
      dropped += queued_.size();
      queued_.clear();
      watchLeft = watchLeftHandler_;
    });
    if (wasGreeted || log) logf("Phone link: the watch's connection ended: {}", why);
    if (dropped > 0) logf("Phone link: dropped {} unanswered requests of that watch", dropped);
    if (wasGreeted && watchLeft) runGuarded("Phone link: the watch-left handler", watchLeft);
  }

  void setWatchLeftHandler(WatchLeftHandler handler) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    watchLeftHandler_ = std::move(handler);
  }

  const bool answerOnIoThread_;
  SerialTaskRunner handlers_;
  UniqueFd listener_;
  dev_t boundDevice_ = 0;
  ino_t boundInode_ = 0;
  std::atomic<std::int64_t> nextId_{1};

  PhoneRequestHandler requestHandler_ GUARDED_BY(mu_);
  // The connected watch's requests not yet handed to the handler, oldest first; they wait here
  // too while no handler is set (a phone attaching right after listen, or between two
  // handlers), with the watch's reply time-out as the backstop.
  std::deque<QueuedRequest> queued_ GUARDED_BY(mu_);
  bool draining_ GUARDED_BY(mu_) = false;  // a drain is posted or running
  bool reachable_ GUARDED_BY(mu_) = true;
  std::optional<std::vector<std::uint8_t>> waitingContext_ GUARDED_BY(mu_);
  WatchLeftHandler watchLeftHandler_ GUARDED_BY(mu_);
  // Requests read after the watch hung up, dropped unanswered (the I/O thread's own count).
  std::size_t droppedOfGoneWatch_ = 0;
};

Result<std::shared_ptr<SocketPhonePeer>> SocketPhonePeer::listen(SocketPeerOptions options_) {
  auto impl = std::make_shared<Impl>(std::move(options_));
  if (auto r = impl->bindAndListen(); !r.ok()) {
    logf("Phone link: the phone cannot listen: {}", r.message());
    return r;
  }
  return std::make_shared<SocketPhonePeer>(std::move(impl));
}

SocketPhonePeer::SocketPhonePeer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

SocketPhonePeer::~SocketPhonePeer() {
  impl_->stop();
}

void SocketPhonePeer::setRequestHandler(PhoneRequestHandler handler) {
  impl_->setRequestHandler(std::move(handler));
}

void SocketPhonePeer::sendMessageToWatch(PlistDictionaryPtr message) {
  impl_->sendMessage(std::move(message));
}

void SocketPhonePeer::sendApplicationContext(PlistDictionaryPtr context) {
  impl_->sendContext(std::move(context));
}

void SocketPhonePeer::setReachable(bool reachable_) {
  impl_->setReachable(reachable_);
}

void SocketPhonePeer::setWatchLeftHandler(WatchLeftHandler handler) {
  impl_->setWatchLeftHandler(std::move(handler));
}

bool SocketPhonePeer::isWatchConnected() const {
  return impl_->isGreeted();
}

const std::string& SocketPhonePeer::socketPath() const {
  return impl_->socketPath();
}

LinkStats SocketPhonePeer::stats() const {
  return impl_->stats();
}

}  // namespace kestrava::phone_link
