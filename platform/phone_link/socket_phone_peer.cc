// The phone end of the phone link: the listening socket, an I/O thread for the one watch
// connection and a handler thread for the watch's requests.
#include "platform/phone_link/socket_phone_peer.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/phone_session/serial_task_thread.h"
#include "platform/phone_link/link_io.h"
#include "platform/phone_link/peer_credentials.h"
#include "platform/phone_link/socket_path.h"
#include "platform/phone_link/wire_codec.h"

namespace kestrava::phone_link {
namespace {

using Clock = std::chrono::steady_clock;

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// clearStalePath removes a socket file left by a phone that is gone, and refuses a path that
// a live phone listens on or that is not a socket at all.
LinkResult<LinkDone> clearStalePath(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return LinkDone{};
    return linkError(fmt::format("{} cannot be examined: {}", path, std::strerror(errno)));
  }
  if (!S_ISSOCK(st.st_mode)) {
    return linkError(fmt::format("{} exists and is not a socket; it is left alone", path));
  }
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = addressOf(path);
  if (probe.valid() &&
      ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    return linkError(fmt::format("another phone is already listening at {}", path));
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return linkError(
        fmt::format("the stale socket {} cannot be removed: {}", path, std::strerror(errno)));
  }
  return LinkDone{};
}

}  // namespace

struct SocketPhonePeer::Impl : std::enable_shared_from_this<SocketPhonePeer::Impl> {
  struct Outgoing {
    std::uint64_t connection;
    std::vector<std::uint8_t> frame;
  };
  struct HeldRequest {
    PlistDictionaryPtr body;
    PhoneResponder responder;
  };

  explicit Impl(SocketPeerOptions opts)
      : options_(std::move(opts)),
        ownUid_(geteuid()),
        peerUid_(options_.peerUid.value_or(ownUid_)),
        handlers_("Phone link requests") {
    if (options_.socketPath.empty()) options_.socketPath = defaultSocketPath();
  }

  LinkResult<LinkDone> bindAndListen() {
    if (auto r = checkSocketPathLength(options_.socketPath); !r.ok()) return r;
    if (auto r = preparePrivateFolder(socketFolderOf(options_.socketPath), ownUid_); !r.ok()) {
      return r;
    }
    if (auto r = clearStalePath(options_.socketPath); !r.ok()) return r;
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return linkError(fmt::format("socket(): {}", std::strerror(errno)));
    const sockaddr_un address = addressOf(options_.socketPath);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      return linkError(
          fmt::format("cannot listen at {}: {}", options_.socketPath, std::strerror(errno)));
    }
    // The folder already keeps others out; the socket's own mode says the same.
    struct stat st {};
    if (chmod(options_.socketPath.c_str(), 0600) != 0 ||
        lstat(options_.socketPath.c_str(), &st) != 0 || ::listen(fd.get(), 4) != 0) {
      const std::string why = std::strerror(errno);
      unlink(options_.socketPath.c_str());
      return linkError(fmt::format("cannot listen at {}: {}", options_.socketPath, why));
    }
    boundDevice_ = st.st_dev;
    boundInode_ = st.st_ino;
    listener_ = std::move(fd);
    ioThread_ = std::thread([self = shared_from_this()] { self->runIo(); });
    logf("Phone link: the phone listens at {}", options_.socketPath);
    return LinkDone{};
  }

  void stop() {
    std::thread io;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      io = std::move(ioThread_);
    }
    waker_.wake();
    if (io.joinable()) io.join();
    handlers_.stop();
    // Only the socket file this peer made is removed; another phone may have taken the path.
    struct stat st {};
    if (lstat(options_.socketPath.c_str(), &st) == 0 && st.st_dev == boundDevice_ &&
        st.st_ino == boundInode_) {
      unlink(options_.socketPath.c_str());
    }
  }

  // ---- the handler thread ----

  // handleRequest answers the held requests, then request, through the handler; without a
  // handler they wait for one.
  void handleRequest(std::optional<HeldRequest> request) {
    PhoneRequestHandler handler;
    std::deque<HeldRequest> batch;
    {
      std::lock_guard lock(mu_);
      if (request) heldRequests_.push_back(std::move(*request));
      if (!requestHandler_) return;
      handler = requestHandler_;
      batch.swap(heldRequests_);
    }
    for (auto& held : batch) handler(held.body, held.responder);
  }

  // ---- any thread ----

  // queueFor queues frame for the watch on connection; false when that watch is gone.
  bool queueFor(std::uint64_t serial, std::vector<std::uint8_t> frame) {
    std::lock_guard lock(mu_);
    if (!greeted_ || connectionSerial_ != serial) return false;
    outbox_.push_back(Outgoing{serial, std::move(frame)});
    waker_.wake();
    return true;
  }

  void sendMessage(PlistDictionaryPtr message) {
    auto frame = encodeFrame(MessageEnvelope{nextId_.fetch_add(1), true, std::move(message)});
    if (!frame.ok()) {
      logf("Phone link: phone message not sent: {}", frame.error().message);
      return;
    }
    std::lock_guard lock(mu_);
    if (!greeted_) {
      logf("Phone link: no watch is connected; phone message dropped");
      return;
    }
    outbox_.push_back(Outgoing{connectionSerial_, std::move(frame).value()});
    waker_.wake();
  }

  void sendContext(PlistDictionaryPtr context) {
    auto frame = encodeFrame(ContextEnvelope{std::move(context)});
    if (!frame.ok()) {
      logf("Phone link: application context not sent: {}", frame.error().message);
      return;
    }
    std::lock_guard lock(mu_);
    if (!greeted_) {
      waitingContext_ = std::move(frame).value();
      return;
    }
    outbox_.push_back(Outgoing{connectionSerial_, std::move(frame).value()});
    waker_.wake();
  }

  void setReachable(bool value) {
    {
      std::lock_guard lock(mu_);
      reachable_ = value;
    }
    waker_.wake();
  }

  PhoneResponder responderFor(std::int64_t id, std::uint64_t serial, bool replyExpected) {
    std::weak_ptr<Impl> weak = weak_from_this();
    auto reply = [weak, id, serial, replyExpected](PlistDictionaryPtr body) {
      auto self = weak.lock();
      if (!self || !replyExpected) return;
      auto frame = encodeFrame(ReplyEnvelope{id, std::move(body)});
      if (!frame.ok()) {
        logf("Phone link: reply to request {} cannot be sent: {}", id, frame.error().message);
        frame = encodeFrame(
            ErrorEnvelope{id, PhoneError::kCodeInvalidMessage,
                          "The phone's reply cannot be sent: " + frame.error().message});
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

  void runIo() {
    for (;;) {
      bool refuse = false;
      {
        std::lock_guard lock(mu_);
        if (stopping_) break;
        refuse = !reachable_;
      }
      if (refuse && connection_) dropConnection("the phone was made unreachable", false);
      if (connection_) moveOutboxToConnection();

      pollfd fds[3] = {{waker_.fd(), POLLIN, 0}, {listener_.get(), POLLIN, 0}, {-1, 0, 0}};
      nfds_t count = 2;
      if (connection_) {
        fds[2] = {connection_->fd(),
                  static_cast<short>(POLLIN | (connection_->wantsWrite() ? POLLOUT : 0)), 0};
        count = 3;
      }
      int timeout = -1;
      if (connection_ && !isGreeted()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(helloDeadline_ - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
      }
      ::poll(fds, count, timeout);
      if (fds[0].revents != 0) waker_.drain();

      // The current connection first: a watch that reconnects finds its old connection gone.
      if (connection_ && fds[2].revents != 0 && fds[2].fd == connection_->fd()) {
        LinkResult<LinkDone> result = LinkDone{};
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
          result = connection_->readAvailable(
              [this](std::vector<std::uint8_t> payload) { return handlePayload(payload); });
        }
        if (result.ok() && connection_ && connection_->wantsWrite() && (fds[2].revents & POLLOUT)) {
          result = connection_->writeAvailable();
        }
        // A connection closed before its hello (a watch giving up, a probe) is not worth a line.
        if (!result.ok()) dropConnection(result.error().message, !connection_->closedCleanly());
      }
      if (fds[1].revents != 0) acceptWatch();
      if (connection_ && !isGreeted() && Clock::now() >= helloDeadline_) {
        dropConnection("the watch did not send its hello in time", true);
      }
      publishCounts();
    }
    connection_.reset();
  }

  bool isGreeted() {
    std::lock_guard lock(mu_);
    return greeted_;
  }

  void acceptWatch() {
    UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.valid()) return;
    {
      std::lock_guard lock(mu_);
      if (!reachable_) return;  // closing it tells the watch the phone is not reachable
    }
    if (auto peer = verifyPeer(fd.get(), peerUid_); !peer.ok()) {
      logf("Phone link: refused a connection: {}", peer.error().message);
      return;
    }
    if (connection_) {
      logf("Phone link: refused a second watch connection; one watch is connected already");
      return;
    }
    connection_.emplace(std::move(fd));
    auto hello = encodeFrame(HelloEnvelope{std::string(kRolePhone), kWireVersion});
    if (hello.ok()) connection_->queue(std::move(hello).value());
    helloDeadline_ = Clock::now() + options_.helloTimeout;
  }

  void moveOutboxToConnection() {
    std::lock_guard lock(mu_);
    while (!outbox_.empty()) {
      if (greeted_ && outbox_.front().connection == connectionSerial_) {
        connection_->queue(std::move(outbox_.front().frame));
      }
      outbox_.pop_front();
    }
  }

  LinkResult<LinkDone> handlePayload(const std::vector<std::uint8_t>& payload) {
    auto decoded = decodeEnvelope(payload);
    const bool wasGreeted = isGreeted();
    if (!decoded.ok()) {
      const LinkError& e = decoded.error();
      if (!wasGreeted) return linkError("the watch's first frame is unreadable: " + e.message);
      logf("Phone link: skipped a frame from the watch: {}", e.message);
      if (e.id && e.envelopeType == "message") {
        auto frame =
            encodeFrame(ErrorEnvelope{*e.id, PhoneError::kCodeInvalidMessage,
                                      "The phone could not read the request: " + e.message});
        if (frame.ok()) connection_->queue(std::move(frame).value());
      }
      return LinkDone{};
    }
    Envelope& envelope = decoded.value();
    if (auto* hello = std::get_if<HelloEnvelope>(&envelope)) {
      if (wasGreeted) {
        logf("Phone link: skipped a second hello from the watch");
        return LinkDone{};
      }
      if (hello->role != kRoleWatch || hello->version != kWireVersion) {
        return linkError(
            fmt::format("the peer greeted as \"{}\" version {}, not as the watch version {}",
                        hello->role, hello->version, kWireVersion));
      }
      std::optional<std::vector<std::uint8_t>> context;
      {
        std::lock_guard lock(mu_);
        greeted_ = true;
        ++connectionSerial_;
        context.swap(waitingContext_);
      }
      if (context) connection_->queue(std::move(*context));
      logf("Phone link: a watch connected");
      return LinkDone{};
    }
    if (!wasGreeted) {
      return linkError(
          fmt::format("the watch sent a \"{}\" before its hello", envelopeTypeName(envelope)));
    }
    if (auto* message = std::get_if<MessageEnvelope>(&envelope)) {
      PhoneResponder responder = responderFor(message->id, currentSerial(), message->replyExpected);
      handlers_.post([self = shared_from_this(), body = message->body, responder] {
        self->handleRequest(HeldRequest{body, responder});
      });
      return LinkDone{};
    }
    if (std::holds_alternative<ContextEnvelope>(envelope)) {
      logf("Phone link: skipped an application context from the watch; the phone takes none");
    }
    // Replies and errors answer the phone's own messages, which expect nothing back.
    return LinkDone{};
  }

  std::uint64_t currentSerial() {
    std::lock_guard lock(mu_);
    return connectionSerial_;
  }

  void dropConnection(const std::string& why, bool log) {
    bool wasGreeted = false;
    {
      std::lock_guard lock(mu_);
      wasGreeted = greeted_;
      greeted_ = false;
      outbox_.clear();
    }
    connection_.reset();
    if (log || wasGreeted) logf("Phone link: the watch's connection ended: {}", why);
  }

  void publishCounts() {
    std::lock_guard lock(mu_);
    connected_ = connection_.has_value();
    framesSent_ = connection_ ? connection_->framesWritten() : 0;
    framesReceived_ = connection_ ? connection_->framesRead() : 0;
    writing_ = connection_ && connection_->wantsWrite();
  }

  SocketPeerOptions options_;
  const uid_t ownUid_;
  const uid_t peerUid_;
  SerialTaskThread handlers_;
  Waker waker_;
  UniqueFd listener_;
  dev_t boundDevice_ = 0;
  ino_t boundInode_ = 0;
  std::atomic<std::int64_t> nextId_{1};

  mutable std::mutex mu_;  // guards the members below, shared with callers' threads
  PhoneRequestHandler requestHandler_;
  // Requests that arrived while no handler was set (a phone attaching right after listen, or
  // between two handlers); the watch's reply time-out is the backstop.
  std::deque<HeldRequest> heldRequests_;
  bool reachable_ = true;
  bool greeted_ = false;
  bool stopping_ = false;
  bool connected_ = false;
  bool writing_ = false;
  std::uint64_t connectionSerial_ = 0;
  std::uint64_t framesSent_ = 0;
  std::uint64_t framesReceived_ = 0;
  std::deque<Outgoing> outbox_;
  std::optional<std::vector<std::uint8_t>> waitingContext_;
  std::thread ioThread_;

  // Owned by the I/O thread.
  std::optional<FrameConnection> connection_;
  Clock::time_point helloDeadline_;
};

LinkResult<std::shared_ptr<SocketPhonePeer>> SocketPhonePeer::listen(SocketPeerOptions options_) {
  auto impl = std::make_shared<Impl>(std::move(options_));
  if (auto r = impl->bindAndListen(); !r.ok()) {
    logf("Phone link: the phone cannot listen: {}", r.error().message);
    return r.error();
  }
  return std::make_shared<SocketPhonePeer>(std::move(impl));
}

SocketPhonePeer::SocketPhonePeer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

SocketPhonePeer::~SocketPhonePeer() {
  impl_->stop();
}

void SocketPhonePeer::setRequestHandler(PhoneRequestHandler handler) {
  bool drain = false;
  {
    std::lock_guard lock(impl_->mu_);
    impl_->requestHandler_ = std::move(handler);
    drain = impl_->requestHandler_ && !impl_->heldRequests_.empty();
  }
  // Requests that came before the handler are answered on the handler thread, in order.
  if (drain) impl_->handlers_.post([impl = impl_] { impl->handleRequest(std::nullopt); });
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

bool SocketPhonePeer::isWatchConnected() const {
  std::lock_guard lock(impl_->mu_);
  return impl_->greeted_;
}

const std::string& SocketPhonePeer::socketPath() const {
  return impl_->options_.socketPath;
}

LinkStats SocketPhonePeer::stats() const {
  std::lock_guard lock(impl_->mu_);
  LinkStats s;
  s.connected = impl_->connected_;
  s.greeted = impl_->greeted_;
  s.accepting = impl_->reachable_;
  s.connections = impl_->connectionSerial_;
  s.framesSent = impl_->framesSent_;
  s.framesReceived = impl_->framesReceived_;
  s.idle = impl_->outbox_.empty() && !impl_->writing_ && impl_->handlers_.idle();
  return s;
}

}  // namespace kestrava::phone_link
