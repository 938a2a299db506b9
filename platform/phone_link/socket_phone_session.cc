// The watch end of the phone link: an I/O thread that connects, greets, reads and writes frames
// and keeps the time-outs, and a delivery thread that runs the delegate and the handlers.
#include "platform/phone_link/socket_phone_session.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/log.h"
#include "core/phone_session/serial_task_thread.h"
#include "platform/phone_link/link_io.h"
#include "platform/phone_link/peer_credentials.h"
#include "platform/phone_link/socket_path.h"
#include "platform/phone_link/wire_codec.h"

namespace kestrava::phone_link {

using Clock = std::chrono::steady_clock;

struct SocketPhoneSession::Impl : std::enable_shared_from_this<SocketPhoneSession::Impl> {
  struct Pending {
    ReplyHandler reply;
    ErrorHandler error;
    Clock::time_point deadline;
  };

  Impl(SocketPhoneSession& owner, SocketSessionOptions opts)
      : owner_(owner),
        options_(std::move(opts)),
        ownUid_(geteuid()),
        peerUid_(options_.peerUid.value_or(ownUid_)),
        delivery_("Phone link delivery") {
    if (options_.socketPath.empty()) options_.socketPath = defaultSocketPath();
  }

  // ---- any thread ----

  void postError(ErrorHandler handler, PhoneError error) {
    delivery_.post([handler = std::move(handler), error = std::move(error)] {
      if (handler) handler(error);
    });
  }

  void send(PlistDictionaryPtr message, ReplyHandler reply, ErrorHandler error) {
    if (!message) message = PlistDictionary::make();
    const std::int64_t id = nextId_.fetch_add(1);
    auto frame = encodeFrame(MessageEnvelope{id, true, message});
    if (!frame.ok()) {
      logf("Phone link: message not sent: {}", frame.error().message);
      postError(std::move(error),
                PhoneError{PhoneError::kCodeInvalidMessage,
                           "The message cannot be sent: " + frame.error().message});
      return;
    }
    {
      std::lock_guard lock(mu_);
      if (greeted_ && !stopping_) {
        pending_.emplace(
            id, Pending{std::move(reply), std::move(error), Clock::now() + options_.replyTimeout});
        outbox_.push_back(std::move(frame).value());
        waker_.wake();
        return;
      }
    }
    postError(std::move(error),
              PhoneError{PhoneError::kCodeNotReachable, "The phone is not reachable."});
  }

  // replyChannelFor answers a phone message, at most once, while its connection lasts. The
  // watch's dispatch never uses it; the phone tolerates the silence.
  ReplyHandler replyChannelFor(std::int64_t id, std::uint64_t serial) {
    auto used = std::make_shared<std::atomic<bool>>(false);
    return [weak = weak_from_this(), id, serial, used](PlistDictionaryPtr reply) {
      if (used->exchange(true)) return;
      auto self = weak.lock();
      if (!self) return;
      auto frame = encodeFrame(ReplyEnvelope{id, std::move(reply)});
      if (!frame.ok()) {
        logf("Phone link: reply to phone message {} not sent: {}", id, frame.error().message);
        return;
      }
      std::lock_guard lock(self->mu_);
      if (self->greeted_ && self->connectionSerial_ == serial) {
        self->outbox_.push_back(std::move(frame).value());
        self->waker_.wake();
      }
    };
  }

  void activate() {
    {
      std::lock_guard lock(mu_);
      if (!ioThread_.joinable() && !stopping_) {
        ioThread_ = std::thread([self = shared_from_this()] { self->runIo(); });
      }
    }
    delivery_.post([self = shared_from_this()] {
      if (auto d = self->currentDelegate()) {
        d->sessionActivationDidCompleteWithStateError(self->owner_, ActivationState::kActivated,
                                                      std::nullopt);
      }
    });
  }

  std::shared_ptr<PhoneSessionDelegate> currentDelegate() {
    std::lock_guard lock(mu_);
    return delegate_.lock();
  }

  void stop() {
    std::map<std::int64_t, Pending> failed;
    std::thread io;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      greeted_ = false;
      failed.swap(pending_);
      io = std::move(ioThread_);
    }
    waker_.wake();
    if (io.joinable()) io.join();
    const PhoneError ended{PhoneError::kCodeNotReachable, "The phone session has ended."};
    if (delivery_.isCurrent()) {
      // Ended from one of its own handlers: the delivery thread drops what is queued once
      // stopped, so these fail here, still on that thread.
      for (auto& [id, p] : failed) {
        try {
          if (p.error) p.error(ended);
        } catch (const std::exception& e) {
          logf("Phone link delivery: a task failed: {}", e.what());
        } catch (...) {
          logf("Phone link delivery: a task failed");
        }
      }
    } else {
      for (auto& [id, p] : failed) postError(std::move(p.error), ended);
    }
    delivery_.stop();
  }

  // ---- the I/O thread ----

  void runIo() {
    Clock::time_point nextAttempt = Clock::now();
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (stopping_) break;
      }
      const auto now = Clock::now();
      if (!connection_ && now >= nextAttempt) {
        if (!connect()) {
          nextAttempt = now + reconnectDelay_;
          reconnectDelay_ = std::min(reconnectDelay_ * 2, options_.maxReconnectDelay);
        }
      }
      if (connection_) moveOutboxToConnection();

      pollfd fds[2] = {{waker_.fd(), POLLIN, 0}, {-1, 0, 0}};
      nfds_t count = 1;
      if (connection_) {
        fds[1] = {connection_->fd(),
                  static_cast<short>(POLLIN | (connection_->wantsWrite() ? POLLOUT : 0)), 0};
        count = 2;
      }
      ::poll(fds, count, waitMillis(connection_ ? Clock::time_point::max() : nextAttempt));
      if (fds[0].revents != 0) waker_.drain();

      if (connection_ && fds[1].revents != 0) {
        LinkResult<LinkDone> result = LinkDone{};
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
          result = connection_->readAvailable(
              [this](std::vector<std::uint8_t> payload) { return handlePayload(payload); });
        }
        if (result.ok() && connection_ && connection_->wantsWrite() && (fds[1].revents & POLLOUT)) {
          result = connection_->writeAvailable();
        }
        if (!result.ok()) {
          dropConnection(result.error().message);
          nextAttempt = Clock::now() + reconnectDelay_;
          reconnectDelay_ = std::min(reconnectDelay_ * 2, options_.maxReconnectDelay);
        }
      }
      if (connection_ && !isGreeted() && Clock::now() >= helloDeadline_) {
        dropConnection("the phone did not send its hello in time");
        nextAttempt = Clock::now() + reconnectDelay_;
        reconnectDelay_ = std::min(reconnectDelay_ * 2, options_.maxReconnectDelay);
      }
      expireRequests();
      publishCounts();
    }
    connection_.reset();
  }

  // waitMillis: until the next thing the I/O thread must do by itself.
  int waitMillis(Clock::time_point nextAttempt) {
    Clock::time_point until = nextAttempt;
    {
      std::lock_guard lock(mu_);
      for (const auto& [id, p] : pending_) until = std::min(until, p.deadline);
    }
    if (connection_ && !isGreeted()) until = std::min(until, helloDeadline_);
    if (until == Clock::time_point::max()) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
  }

  bool isGreeted() {
    std::lock_guard lock(mu_);
    return greeted_;
  }

  // connect makes one attempt; false when it failed (logged once per run of failures).
  bool connect() {
    auto noteFailure = [this](const std::string& why) {
      if (!failureLogged_)
        logf("Phone link: cannot reach the phone at {}: {}", options_.socketPath, why);
      failureLogged_ = true;
      return false;
    };
    if (auto length = checkSocketPathLength(options_.socketPath); !length.ok()) {
      return noteFailure(length.error().message);
    }
    if (auto folder = checkPrivateFolder(socketFolderOf(options_.socketPath), ownUid_);
        !folder.ok()) {
      return noteFailure(folder.error().message);
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return noteFailure(std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, options_.socketPath.c_str(), options_.socketPath.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      return noteFailure(std::strerror(errno));
    }
    if (auto peer = verifyPeer(fd.get(), peerUid_); !peer.ok()) {
      return noteFailure(peer.error().message);
    }
    connection_.emplace(std::move(fd));
    auto hello = encodeFrame(HelloEnvelope{std::string(kRoleWatch), kWireVersion});
    if (hello.ok()) connection_->queue(std::move(hello).value());
    helloDeadline_ = Clock::now() + options_.helloTimeout;
    return true;
  }

  void moveOutboxToConnection() {
    std::lock_guard lock(mu_);
    if (!greeted_) return;
    while (!outbox_.empty()) {
      connection_->queue(std::move(outbox_.front()));
      outbox_.pop_front();
    }
  }

  LinkResult<LinkDone> handlePayload(const std::vector<std::uint8_t>& payload) {
    auto decoded = decodeEnvelope(payload);
    const bool wasGreeted = isGreeted();
    if (!decoded.ok()) {
      const LinkError& e = decoded.error();
      if (!wasGreeted) return linkError("the phone's first frame is unreadable: " + e.message);
      if (e.id && (e.envelopeType == "reply" || e.envelopeType == "error")) {
        logf("Phone link: the phone's answer to request {} is unreadable: {}", *e.id, e.message);
        if (auto p = takePending(*e.id)) {
          postError(std::move(p->error),
                    PhoneError{PhoneError::kCodeInvalidMessage,
                               "The phone's reply could not be read: " + e.message});
        }
        return LinkDone{};
      }
      logf("Phone link: skipped a frame from the phone: {}", e.message);
      return LinkDone{};
    }
    Envelope& envelope = decoded.value();
    if (auto* hello = std::get_if<HelloEnvelope>(&envelope)) {
      if (wasGreeted) {
        logf("Phone link: skipped a second hello from the phone");
        return LinkDone{};
      }
      if (hello->role != kRolePhone || hello->version != kWireVersion) {
        return linkError(
            fmt::format("the peer greeted as \"{}\" version {}, not as the phone version {}",
                        hello->role, hello->version, kWireVersion));
      }
      {
        std::lock_guard lock(mu_);
        greeted_ = true;
        ++connectionSerial_;
      }
      reconnectDelay_ = options_.firstReconnectDelay;
      failureLogged_ = false;
      logf("Phone link: connected to the phone at {}", options_.socketPath);
      return LinkDone{};
    }
    if (!wasGreeted) {
      return linkError(
          fmt::format("the phone sent a \"{}\" before its hello", envelopeTypeName(envelope)));
    }
    if (auto* message = std::get_if<MessageEnvelope>(&envelope)) {
      if (!message->replyExpected) {
        logf(
            "Phone link: dropped phone message {}: it expects no reply, and only messages that "
            "expect one are delivered",
            message->id);
        return LinkDone{};
      }
      ReplyHandler channel = replyChannelFor(message->id, currentSerial());
      delivery_.post([self = shared_from_this(), body = message->body, channel] {
        if (auto d = self->currentDelegate()) {
          d->sessionDidReceiveMessageReplyHandler(self->owner_, body, channel);
        }
      });
      return LinkDone{};
    }
    if (auto* context = std::get_if<ContextEnvelope>(&envelope)) {
      delivery_.post([self = shared_from_this(), body = context->body] {
        if (auto d = self->currentDelegate()) {
          d->sessionDidReceiveApplicationContext(self->owner_, body);
        }
      });
      return LinkDone{};
    }
    if (auto* reply = std::get_if<ReplyEnvelope>(&envelope)) {
      if (auto p = takePending(reply->id)) {
        delivery_.post([handler = std::move(p->reply), body = reply->body] {
          if (handler) handler(body);
        });
      } else {
        logf("Phone link: dropped the phone's reply to request {}: no longer awaited", reply->id);
      }
      return LinkDone{};
    }
    const auto& error = std::get<ErrorEnvelope>(envelope);
    if (auto p = takePending(error.id)) {
      postError(std::move(p->error), PhoneError{error.code, error.message});
    } else {
      logf("Phone link: dropped the phone's error for request {}: no longer awaited", error.id);
    }
    return LinkDone{};
  }

  std::uint64_t currentSerial() {
    std::lock_guard lock(mu_);
    return connectionSerial_;
  }

  std::optional<Pending> takePending(std::int64_t id) {
    std::lock_guard lock(mu_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return std::nullopt;
    Pending p = std::move(it->second);
    pending_.erase(it);
    return p;
  }

  void dropConnection(const std::string& why) {
    std::map<std::int64_t, Pending> failed;
    bool wasGreeted = false;
    {
      std::lock_guard lock(mu_);
      wasGreeted = greeted_;
      greeted_ = false;
      failed.swap(pending_);
      outbox_.clear();
      framesSent_ = framesReceived_ = 0;
    }
    connection_.reset();
    if (wasGreeted || !failureLogged_) {
      logf("Phone link: lost the connection to the phone: {}", why);
    }
    failureLogged_ = !wasGreeted;
    for (auto& [id, p] : failed) {
      postError(std::move(p.error),
                PhoneError{PhoneError::kCodeNotReachable, "The connection to the phone was lost."});
    }
  }

  void expireRequests() {
    std::vector<Pending> expired;
    {
      std::lock_guard lock(mu_);
      const auto now = Clock::now();
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.deadline <= now) {
          expired.push_back(std::move(it->second));
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& p : expired) {
      postError(std::move(p.error),
                PhoneError{PhoneError::kCodeReplyTimedOut, "Message reply took too long."});
    }
  }

  void publishCounts() {
    std::lock_guard lock(mu_);
    connected_ = connection_.has_value();
    framesSent_ = connection_ ? connection_->framesWritten() : 0;
    framesReceived_ = connection_ ? connection_->framesRead() : 0;
    writing_ = connection_ && connection_->wantsWrite();
  }

  SocketPhoneSession& owner_;
  SocketSessionOptions options_;
  const uid_t ownUid_;
  const uid_t peerUid_;
  SerialTaskThread delivery_;
  Waker waker_;
  std::atomic<std::int64_t> nextId_{1};

  mutable std::mutex mu_;  // guards the members below, shared with callers' threads
  std::weak_ptr<PhoneSessionDelegate> delegate_;
  bool greeted_ = false;
  bool stopping_ = false;
  bool connected_ = false;
  bool writing_ = false;
  std::uint64_t connectionSerial_ = 0;
  std::uint64_t framesSent_ = 0;
  std::uint64_t framesReceived_ = 0;
  std::map<std::int64_t, Pending> pending_;
  std::deque<std::vector<std::uint8_t>> outbox_;
  std::thread ioThread_;

  // Owned by the I/O thread.
  std::optional<FrameConnection> connection_;
  Clock::time_point helloDeadline_;
  std::chrono::milliseconds reconnectDelay_ = options_.firstReconnectDelay;
  bool failureLogged_ = false;
};

SocketPhoneSession::SocketPhoneSession(SocketSessionOptions options_)
    : impl_(std::make_shared<Impl>(*this, std::move(options_))) {}

SocketPhoneSession::~SocketPhoneSession() {
  impl_->stop();
}

void SocketPhoneSession::setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) {
  std::lock_guard lock(impl_->mu_);
  impl_->delegate_ = std::move(delegate);
}

void SocketPhoneSession::activateSession() {
  impl_->activate();
}

bool SocketPhoneSession::isReachable() const {
  std::lock_guard lock(impl_->mu_);
  return impl_->greeted_;
}

void SocketPhoneSession::sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                                     ErrorHandler errorHandler) {
  impl_->send(std::move(message), std::move(replyHandler), std::move(errorHandler));
}

std::string SocketPhoneSession::describe() const {
  std::lock_guard lock(impl_->mu_);
  return fmt::format("<SocketPhoneSession: {}, activationState = {}, reachable = {}>",
                     impl_->options_.socketPath, impl_->ioThread_.joinable() ? 2 : 0,
                     impl_->greeted_ ? "YES" : "NO");
}

const std::string& SocketPhoneSession::socketPath() const {
  return impl_->options_.socketPath;
}

LinkStats SocketPhoneSession::stats() const {
  std::lock_guard lock(impl_->mu_);
  LinkStats s;
  s.connected = impl_->connected_;
  s.greeted = impl_->greeted_;
  s.accepting = true;
  s.connections = impl_->connectionSerial_;
  s.framesSent = impl_->framesSent_;
  s.framesReceived = impl_->framesReceived_;
  s.idle = impl_->outbox_.empty() && !impl_->writing_ && impl_->delivery_.idle();
  return s;
}

}  // namespace kestrava::phone_link
