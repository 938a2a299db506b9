// The watch end of the phone link: on the shared endpoint's I/O thread it connects, reconnects
// and keeps the reply time-outs; a delivery thread runs the delegate and the handlers.
#include "platform/phone_link/socket_phone_session.h"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <thread>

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

// Calls from the phone held while the watch has set no delegate yet.
constexpr std::size_t kMaxHeldCalls = 1000;

struct SocketPhoneSession::Impl final : LinkEndpoint {
  struct Pending {
    ReplyHandler reply;
    ErrorHandler error;
    Clock::time_point deadline;
  };

  Impl(SocketPhoneSession& owner, SocketSessionOptions opts)
      : LinkEndpoint(LinkRoles{kRoleWatch, kRolePhone, "phone"}, std::move(opts.socketPath),
                     opts.helloTimeout, opts.peerUid),
        owner_(owner),
        options_(std::move(opts)),
        delivery_("Phone link delivery") {}

  std::shared_ptr<Impl> self() { return std::static_pointer_cast<Impl>(shared_from_this()); }

  // ---- any thread ----

  void postError(ErrorHandler handler, PhoneError error) {
    delivery_.post([handler = std::move(handler), error = std::move(error)] {
      if (handler) handler(error);
    });
  }

  void send(PlistDictionaryPtr message, ReplyHandler reply, ErrorHandler error) EXCLUDES(mu_) {
    if (!message) message = PlistDictionary::make();
    const std::int64_t id = nextId_.fetch_add(1);
    auto frame = encodeFrame(MessageEnvelope{id, true, message});
    if (!frame.ok()) {
      logf("Phone link: message not sent: {}", frame.message());
      postError(std::move(error), PhoneError{PhoneError::kCodeInvalidMessage,
                                             "The message cannot be sent: " + frame.message()});
      return;
    }
    {
      MutexLock lock(mu_);
      if (greeted_ && !stopping_) {
        pending_.emplace(
            id, Pending{std::move(reply), std::move(error), Clock::now() + options_.replyTimeout});
        pushLocked(std::move(frame).value());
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
    return [weak = std::weak_ptr<Impl>(self()), id, serial, used](PlistDictionaryPtr reply) {
      if (used->exchange(true)) return;
      auto self = weak.lock();
      if (!self) return;
      auto frame = encodeFrame(ReplyEnvelope{id, std::move(reply)});
      if (!frame.ok()) {
        logf("Phone link: reply to phone message {} not sent: {}", id, frame.message());
        return;
      }
      self->queueFor(serial, std::move(frame).value());
    };
  }

  void activate() {
    startIo();
    delivery_.post([self = self()] {
      self->callDelegate([](PhoneSessionDelegate& d, PhoneSession& session) {
        d.sessionActivationDidCompleteWithStateError(session, ActivationState::kActivated,
                                                     std::nullopt);
      });
    });
  }

  // setDelegate takes the delegate; the calls held until now reach it, in order, on the
  // delivery thread.
  void setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      delegate_ = std::move(delegate);
      delegateSet_ = true;
    }
    delivery_.post([self = self()] { self->deliverHeld(); });
  }

  std::string describe() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return fmt::format("<SocketPhoneSession: {}, activationState = {}, reachable = {}>",
                       socketPath_, ioThread_.joinable() ? 2 : 0, greeted_ ? "YES" : "NO");
  }

  bool handlersIdle() const override { return delivery_.idle(); }

  using DelegateCall = std::function<void(PhoneSessionDelegate&, PhoneSession&)>;

  // callDelegate makes one delegate call on the delivery thread, after the calls held before it:
  // until a delegate is set, calls wait for it (a phone may greet and send at once, before the
  // watch has set its delegate), at most kMaxHeldCalls of them.
  void callDelegate(DelegateCall call) EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      if (heldCalls_.size() >= kMaxHeldCalls) {
        logf("Phone link: dropped a call from the phone: {} are already waiting for the watch",
             kMaxHeldCalls);
        return;
      }
      heldCalls_.push_back(std::move(call));
    }
    deliverHeld();
  }

  // deliverHeld hands the held calls to the delegate, oldest first, once one is set. The session
  // is held for each call, so that a delegate that lets it go during the call still has it until
  // the call returns (the session then ends here, which stop handles). Nothing is called once the
  // session has begun to end. Delivery thread.
  void deliverHeld() EXCLUDES(mu_) {
    for (;;) {
      if (ownerEnding_.load()) return;
      DelegateCall call;
      std::shared_ptr<PhoneSessionDelegate> d;
      {
        MutexLock lock(mu_);
        if (!delegateSet_ || heldCalls_.empty()) return;
        call = std::move(heldCalls_.front());
        heldCalls_.pop_front();
        d = delegate_.lock();
      }
      if (!d) {
        logLine("Phone link: dropped a call from the phone: the watch's delegate is gone");
        continue;
      }
      std::shared_ptr<SocketPhoneSession> held = owner_.weak_from_this().lock();
      // A session not owned by a std::shared_ptr cannot be let go from a call; its destructor
      // waits for the running call.
      runGuarded("Phone link delivery: a delegate call", [&] { call(*d, held ? *held : owner_); });
    }
  }

  // ownerEnds: the session's destructor has begun; no delegate call starts after it.
  void ownerEnds() { ownerEnding_.store(true); }

  void stop() EXCLUDES(mu_) {
    std::map<std::int64_t, Pending> failed;
    stopIo([&]() REQUIRES(mu_) {
      greeted_ = false;
      failed.swap(pending_);
    });
    const PhoneError ended{PhoneError::kCodeNotReachable, "The phone session has ended."};
    if (delivery_.runsTasksOnCurrentThread()) {
      // Ended from one of its own handlers: the delivery thread drops what is queued once
      // stopped, so these fail here, still on that thread.
      for (auto& entry : failed) {
        const ErrorHandler& handler = entry.second.error;
        runGuarded("Phone link delivery: a task", [&] {
          if (handler) handler(ended);
        });
      }
    } else {
      for (auto& [id, p] : failed) postError(std::move(p.error), ended);
    }
    delivery_.stop();
  }

  // ---- the I/O thread ----

  void beforePoll() override {
    const auto now = Clock::now();
    if (!hasConnection() && now >= nextAttempt_ && !connect()) scheduleReconnect();
  }

  Clock::time_point nextWakeup() override EXCLUDES(mu_) {
    // A request sent while this thread sleeps does not wake it (its frame is written by the
    // sender). Every request waits the same replyTimeout, so waking at the latest one time-out
    // from now is never later than the deadline of a request sent during the sleep.
    Clock::time_point until = hasConnection() ? Clock::now() + options_.replyTimeout : nextAttempt_;
    MutexLock lock(mu_);
    for (const auto& [id, p] : pending_) until = std::min(until, p.deadline);
    return until;
  }

  void afterIo() override { expireRequests(); }

  void scheduleReconnect() {
    nextAttempt_ = Clock::now() + reconnectDelay_;
    reconnectDelay_ = std::min(reconnectDelay_ * 2, options_.maxReconnectDelay);
  }

  // connect makes one attempt; false when it failed (logged once per run of failures).
  bool connect() EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      ++attempts_;
    }
    auto noteFailure = [this](const std::string& why) {
      if (!failureLogged_) logf("Phone link: cannot reach the phone at {}: {}", socketPath_, why);
      failureLogged_ = true;
      return false;
    };
    if (auto length = checkSocketPathLength(socketPath_); !length.ok()) {
      return noteFailure(length.message());
    }
    if (auto folder = checkPrivateFolder(socketFolderOf(socketPath_), ownUid_); !folder.ok()) {
      return noteFailure(folder.message());
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return noteFailure(std::strerror(errno));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      return noteFailure(std::strerror(errno));
    }
    if (auto peer = verifyPeer(fd.get(), peerUid_); !peer.ok()) {
      return noteFailure(peer.message());
    }
    openConnection(std::move(fd));
    return true;
  }

  void onGreeted() override {
    reconnectDelay_ = options_.firstReconnectDelay;
    failureLogged_ = false;
    logf("Phone link: connected to the phone at {}", socketPath_);
  }

  void onUnreadableFrame(const DecodedEnvelope& e) override {
    if (e.id && (e.envelopeType == "reply" || e.envelopeType == "error")) {
      logf("Phone link: the phone's answer to request {} is unreadable: {}", *e.id, e.message());
      if (auto p = takePending(*e.id)) {
        postError(std::move(p->error),
                  PhoneError{PhoneError::kCodeInvalidMessage,
                             "The phone's reply could not be read: " + e.message()});
      }
      return;
    }
    logf("Phone link: skipped a frame from the phone: {}", e.message());
  }

  void onEnvelope(Envelope& envelope) override {
    if (auto* message = std::get_if<MessageEnvelope>(&envelope)) {
      if (!message->replyExpected) {
        logf(
            "Phone link: dropped phone message {}: it expects no reply, and only messages that "
            "expect one are delivered",
            message->id);
        return;
      }
      ReplyHandler channel = replyChannelFor(message->id, currentSerial());
      delivery_.post([self = self(), body = message->body, channel] {
        self->callDelegate([body, channel](PhoneSessionDelegate& d, PhoneSession& session) {
          d.sessionDidReceiveMessageReplyHandler(session, body, channel);
        });
      });
      return;
    }
    if (auto* context = std::get_if<ContextEnvelope>(&envelope)) {
      delivery_.post([self = self(), body = context->body] {
        self->callDelegate([body](PhoneSessionDelegate& d, PhoneSession& session) {
          d.sessionDidReceiveApplicationContext(session, body);
        });
      });
      return;
    }
    if (auto* reply = std::get_if<ReplyEnvelope>(&envelope)) {
      if (auto p = takePending(reply->id)) {
        delivery_.post([handler = std::move(p->reply), body = reply->body] {
          if (handler) handler(body);
        });
      } else {
        logf("Phone link: dropped the phone's reply to request {}: no longer awaited", reply->id);
      }
      return;
    }
    const auto& error = std::get<ErrorEnvelope>(envelope);
    if (auto p = takePending(error.id)) {
      postError(std::move(p->error), PhoneError{error.code, error.message});
    } else {
      logf("Phone link: dropped the phone's error for request {}: no longer awaited", error.id);
    }
  }

  std::optional<Pending> takePending(std::int64_t id) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    auto it = pending_.find(id);
    if (it == pending_.end()) return std::nullopt;
    Pending p = std::move(it->second);
    pending_.erase(it);
    return p;
  }

  void connectionFailed(const std::string& why, bool /*closedCleanly*/) override {
    std::map<std::int64_t, Pending> failed;
    const bool wasGreeted = dropConnection([&]() REQUIRES(mu_) { failed.swap(pending_); });
    if (wasGreeted || !failureLogged_) {
      logf("Phone link: lost the connection to the phone: {}", why);
    }
    failureLogged_ = !wasGreeted;
    for (auto& [id, p] : failed) {
      postError(std::move(p.error),
                PhoneError{PhoneError::kCodeNotReachable, "The connection to the phone was lost."});
    }
    scheduleReconnect();
  }

  void expireRequests() EXCLUDES(mu_) {
    std::vector<Pending> expired;
    {
      MutexLock lock(mu_);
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

  SocketPhoneSession& owner_;
  std::atomic<bool> ownerEnding_{false};
  const SocketSessionOptions options_;
  SerialTaskRunner delivery_;
  std::atomic<std::int64_t> nextId_{1};

  std::weak_ptr<PhoneSessionDelegate> delegate_ GUARDED_BY(mu_);
  bool delegateSet_ GUARDED_BY(mu_) = false;
  std::deque<DelegateCall> heldCalls_ GUARDED_BY(mu_);
  std::map<std::int64_t, Pending> pending_ GUARDED_BY(mu_);

  // Owned by the I/O thread.
  Clock::time_point nextAttempt_ = Clock::now();
  std::chrono::milliseconds reconnectDelay_ = options_.firstReconnectDelay;
  bool failureLogged_ = false;
};

SocketPhoneSession::SocketPhoneSession(SocketSessionOptions options_)
    : impl_(std::make_shared<Impl>(*this, std::move(options_))) {}

SocketPhoneSession::~SocketPhoneSession() {
  impl_->ownerEnds();
  impl_->stop();
}

void SocketPhoneSession::setDelegate(std::weak_ptr<PhoneSessionDelegate> delegate) {
  impl_->setDelegate(std::move(delegate));
}

void SocketPhoneSession::activateSession() {
  impl_->activate();
}

bool SocketPhoneSession::isReachable() const {
  return impl_->isGreeted();
}

void SocketPhoneSession::sendMessage(PlistDictionaryPtr message, ReplyHandler replyHandler,
                                     ErrorHandler errorHandler) {
  impl_->send(std::move(message), std::move(replyHandler), std::move(errorHandler));
}

std::string SocketPhoneSession::describe() const {
  return impl_->describe();
}

const std::string& SocketPhoneSession::socketPath() const {
  return impl_->socketPath();
}

LinkStats SocketPhoneSession::stats() const {
  return impl_->stats();
}

}  // namespace kestrava::phone_link
