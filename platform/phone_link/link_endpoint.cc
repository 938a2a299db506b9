// The I/O loop, greeting and outbox both ends of the phone link run.
#include "platform/phone_link/link_endpoint.h"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "core/log.h"
#include "platform/phone_link/socket_path.h"

namespace kestrava::phone_link {

LinkEndpoint::LinkEndpoint(LinkRoles roles, std::string socketPath,
                           std::chrono::milliseconds helloTimeout, std::optional<uid_t> peerUid)
    : roles_(roles),
      socketPath_(socketPath.empty() ? defaultSocketPath() : std::move(socketPath)),
      helloTimeout_(helloTimeout),
      ownUid_(geteuid()),
      peerUid_(peerUid.value_or(ownUid_)) {}

bool LinkEndpoint::isGreeted() const {
  MutexLock lock(mu_);
  return greeted_;
}

// ---- any thread ----

void LinkEndpoint::startIo() {
  MutexLock lock(mu_);
  if (!ioThread_.joinable() && !stopping_) {
    ioThread_ = std::thread([self = shared_from_this()] { self->runIo(); });
  }
}

void LinkEndpoint::stopIo(const std::function<void()>& alsoUnderLock) {
  std::thread io;
  {
    MutexLock lock(mu_);
    stopping_ = true;
    writer_.reset();  // the connection closes with the I/O thread
    if (alsoUnderLock) alsoUnderLock();
    io = std::move(ioThread_);
  }
  waker_.wake();
  if (io.joinable()) io.join();
}

bool LinkEndpoint::queueFor(std::uint64_t serial, std::vector<std::uint8_t> frame) {
  MutexLock lock(mu_);
  if (!greeted_ || connectionSerial_ != serial) return false;
  pushLocked(std::move(frame));
  return true;
}

void LinkEndpoint::pushLocked(std::vector<std::uint8_t> frame) {
  // Written here, the frame costs the I/O thread no wake-up unless the socket is full.
  if (writer_ && outbox_.empty()) {
    if (writer_->writeOrQueue(std::move(frame))) waker_.wake();
    return;
  }
  outbox_.push_back(Outgoing{connectionSerial_, std::move(frame)});
  waker_.wake();
}

std::uint64_t LinkEndpoint::currentSerial() const {
  MutexLock lock(mu_);
  return connectionSerial_;
}

LinkStats LinkEndpoint::stats() const {
  MutexLock lock(mu_);
  LinkStats s;
  s.connected = connected_;
  s.greeted = greeted_;
  s.connections = connectionSerial_;
  s.attempts = attempts_;
  // Other threads write to the greeted connection directly: its own counts are the current ones.
  s.framesSent = writer_ ? writer_->framesWritten() : framesSent_;
  s.framesReceived = framesReceived_;
  s.accepting = acceptingLocked();
  s.idle = outbox_.empty() && !(writer_ ? writer_->wantsWrite() : writing_) && handlersIdle();
  return s;
}

// ---- the I/O thread ----

void LinkEndpoint::openConnection(UniqueFd fd) {
  connection_ = std::make_shared<FrameConnection>(std::move(fd));
  auto hello = encodeFrame(HelloEnvelope{std::string(roles_.own), kWireVersion});
  if (hello.ok()) connection_->queue(std::move(hello).value());
  helloDeadline_ = Clock::now() + helloTimeout_;
}

bool LinkEndpoint::dropConnection(const std::function<void()>& alsoUnderLock) {
  bool wasGreeted = false;
  {
    MutexLock lock(mu_);
    wasGreeted = greeted_;
    greeted_ = false;
    writer_.reset();
    outbox_.clear();
    framesSent_ = framesReceived_ = 0;
    if (alsoUnderLock) alsoUnderLock();
  }
  connection_.reset();
  return wasGreeted;
}

bool LinkEndpoint::peerHungUp() const {
  if (!connection_) return false;
  pollfd p{connection_->fd(), 0, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

void LinkEndpoint::runIo() {
  for (;;) {
    {
      MutexLock lock(mu_);
      if (stopping_) break;
    }
    beforePoll();
    if (connection_) moveOutboxToConnection();

    pollfd fds[3] = {{waker_.fd(), POLLIN, 0}, {-1, 0, 0}, {listenerFd(), POLLIN, 0}};
    if (connection_) {
      fds[1] = {connection_->fd(),
                static_cast<short>(POLLIN | (connection_->wantsWrite() ? POLLOUT : 0)), 0};
    }
    // poll skips entries whose descriptor is negative.
    ::poll(fds, 3, waitMillis());
    if (fds[0].revents != 0) waker_.drain();

    // The current connection first: a peer that reconnects finds its old connection gone.
    if (connection_ && fds[1].revents != 0 && fds[1].fd == connection_->fd()) {
      if (Status status = serviceConnection(fds[1].revents); !status.ok()) {
        connectionFailed(status.message(), connection_->closedCleanly());
      }
    }
    // A peer that reads nothing while frames pile up for it is ended, not waited for.
    if (connection_ && connection_->overfull()) {
      connectionFailed(fmt::format("the {} left more than {} bytes unread", roles_.peerName,
                                   FrameConnection::kMaxUnreadBytes),
                       false);
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) acceptConnection();
    if (connection_ && !isGreeted() && Clock::now() >= helloDeadline_) {
      connectionFailed(fmt::format("the {} did not send its hello in time", roles_.peerName),
                       false);
    }
    afterIo();
    publishCounts();
  }
  connection_.reset();
}

// waitMillis: until the next thing the I/O thread must do by itself.
int LinkEndpoint::waitMillis() {
  Clock::time_point until = nextWakeup();
  if (connection_ && !isGreeted()) until = std::min(until, helloDeadline_);
  if (until == Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

void LinkEndpoint::moveOutboxToConnection() {
  MutexLock lock(mu_);
  while (!outbox_.empty()) {
    // Frames for an earlier connection are dropped: their peer is gone.
    if (greeted_ && outbox_.front().connection == connectionSerial_) {
      connection_->queue(std::move(outbox_.front().frame));
    }
    outbox_.pop_front();
  }
}

Status LinkEndpoint::serviceConnection(short revents) {
  Status result;
  if (revents & (POLLIN | POLLHUP | POLLERR)) {
    result = connection_->readAvailable(
        [this](std::vector<std::uint8_t> payload) { return handlePayload(payload); });
  }
  if (result.ok() && connection_ && connection_->wantsWrite() && (revents & POLLOUT)) {
    result = connection_->writeAvailable();
  }
  return result;
}

Status LinkEndpoint::handlePayload(const std::vector<std::uint8_t>& payload) {
  DecodedEnvelope decoded = decodeEnvelope(payload);
  const bool wasGreeted = isGreeted();
  if (!decoded.ok()) {
    if (!wasGreeted) {
      return Status::error(fmt::format("the {}'s first frame is unreadable: {}", roles_.peerName,
                                       decoded.message()));
    }
    onUnreadableFrame(decoded);
    return Status::success();
  }
  Envelope& envelope = decoded.value();
  if (auto* hello = std::get_if<HelloEnvelope>(&envelope)) {
    if (wasGreeted) {
      logf("Phone link: skipped a second hello from the {}", roles_.peerName);
      return Status::success();
    }
    // Each end checks the other's role, so that two watches or two phones never pair.
    if (hello->role != roles_.peer || hello->version != kWireVersion) {
      return Status::error(
          fmt::format("the peer greeted as \"{}\" version {}, not as the {} version {}",
                      hello->role, hello->version, roles_.peerName, kWireVersion));
    }
    {
      MutexLock lock(mu_);
      // A hello read while the endpoint stops must not undo the stop: the connection closes with
      // the I/O thread.
      if (stopping_) return Status::success();
      greeted_ = true;
      writer_ = connection_;
      ++connectionSerial_;
    }
    onGreeted();
    return Status::success();
  }
  if (!wasGreeted) {
    return Status::error(fmt::format("the {} sent a \"{}\" before its hello", roles_.peerName,
                                     envelopeTypeName(envelope)));
  }
  onEnvelope(envelope);
  return Status::success();
}

void LinkEndpoint::publishCounts() {
  MutexLock lock(mu_);
  connected_ = connection_ != nullptr;
  framesSent_ = connection_ ? connection_->framesWritten() : 0;
  framesReceived_ = connection_ ? connection_->framesRead() : 0;
  writing_ = connection_ && connection_->wantsWrite();
}

}  // namespace kestrava::phone_link
