// Descriptors, the wake-up eventfd and frame-by-frame socket I/O.
#include "platform/phone_link/link_io.h"

#include <fmt/format.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kestrava::phone_link {

// Gives the link's I/O thread its descriptor ownership, its wake-up signal and its framed socket
// traffic. Received bytes pass through reader_, which cuts them into payloads for a callback.
// Outgoing frames line up in outgoing_ under writeMu_, so writers on several threads cannot
// interleave their bytes. Both directions stop without error when the socket would block, leaving
// the caller to poll and call again.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check a self-move would close the descriptor and end up holding -1.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

Waker::Waker() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void Waker::wake() {
  const std::uint64_t one = 1;
  // A full counter already means "wake up"; nothing to do on failure.
  [[maybe_unused]] const ssize_t n = write(fd_.get(), &one, sizeof(one));
}

// One read returns the eventfd's whole count and zeroes it, so several wakes collapse into one;
// with nothing pending the non-blocking read fails at once.
void Waker::drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = read(fd_.get(), &count, sizeof(count));
}

FrameConnection::FrameConnection(UniqueFd fd) : fd_(std::move(fd)) {}

Status FrameConnection::readAvailable(const PayloadHandler& onPayload) {
  std::array<std::uint8_t, 64 * 1024> chunk{};
  // 16 reads of 64 KiB make the 1 MiB limit; an interrupted read uses up a turn too. Stopping here
  // returns success, and bytes left in the socket keep it readable for the next poll.
  for (int reads = 0; reads < 16; ++reads) {
    const ssize_t n = recv(fd_.get(), chunk.data(), chunk.size(), 0);
    if (n > 0) {
      reader_.append(std::span(chunk.data(), static_cast<std::size_t>(n)));
      // One chunk may complete several frames or none; an unfinished tail stays in reader_ for
      // later reads.
      while (auto payload = reader_.next()) {
        if (!payload->ok()) return payload->status();
        ++framesRead_;
        if (auto handled = onPayload(std::move(*payload).value()); !handled.ok()) return handled;
      }
      continue;
    }
    if (n == 0) {
      if (reader_.bufferedBytes() > 0) {
        return Status::error(
            fmt::format("the connection closed in the middle of a frame ({} bytes "
                        "of it had come): truncated frame",
                        reader_.bufferedBytes()));
      }
      closedCleanly_ = true;
      return Status::error("the other end closed the connection");
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Status::success();
    return Status::error(fmt::format("reading from the socket failed: {}", std::strerror(errno)));
  }
  return Status::success();
}

void FrameConnection::queue(std::vector<std::uint8_t> frame) {
  MutexLock lock(writeMu_);
  keepLocked(std::move(frame));
}

bool FrameConnection::keepLocked(std::vector<std::uint8_t> frame) {
  // Once set, overfull_ refuses even frames that would fit, so no later frame is sent after a gap.
  if (overfull_ || outgoingBytes_ + frame.size() > kMaxUnreadBytes) {
    overfull_ = true;
    return false;
  }
  outgoingBytes_ += frame.size();
  outgoing_.push_back(std::move(frame));
  return true;
}

bool FrameConnection::overfull() const {
  MutexLock lock(writeMu_);
  return overfull_;
}

std::size_t FrameConnection::unreadBytes() const {
  MutexLock lock(writeMu_);
  return outgoingBytes_;
}

bool FrameConnection::wantsWrite() const {
  MutexLock lock(writeMu_);
  return !outgoing_.empty();
}

std::uint64_t FrameConnection::framesWritten() const {
  MutexLock lock(writeMu_);
  return framesWritten_;
}

Status FrameConnection::writeAvailable() {
  MutexLock lock(writeMu_);
  return writeQueuedLocked();
}

bool FrameConnection::writeOrQueue(std::vector<std::uint8_t> frame) {
  MutexLock lock(writeMu_);
  // Must be taken before keepLocked, which leaves the queue non-empty on success.
  const bool idle = outgoing_.empty();
  // Refused, the frame wakes the I/O thread, which ends the overfull connection.
  if (!keepLocked(std::move(frame))) return true;
  if (!idle) return true;
  // An error here shows again to the I/O thread's poll and read, which end the connection.
  (void)writeQueuedLocked();
  return !outgoing_.empty();
}

Status FrameConnection::writeQueuedLocked() {
  while (!outgoing_.empty()) {
    const auto& front = outgoing_.front();
    const ssize_t n = send(fd_.get(), front.data() + writtenOfFront_,
                           front.size() - writtenOfFront_, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Status::success();
      return Status::error(fmt::format("writing to the socket failed: {}", std::strerror(errno)));
    }
    // A send may take part of a frame: if 60 of 100 bytes go, the next send starts at offset 60
    // with 40 left. outgoingBytes_ drops by the full 100 only when the frame is finished.
    writtenOfFront_ += static_cast<std::size_t>(n);
    if (writtenOfFront_ == front.size()) {
      outgoingBytes_ -= front.size();
      outgoing_.pop_front();
      writtenOfFront_ = 0;
      ++framesWritten_;
    }
  }
  return Status::success();
}

}  // namespace kestrava::phone_link
