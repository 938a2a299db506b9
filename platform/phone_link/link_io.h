// The pieces both ends of the phone link share on their I/O thread: an owned descriptor, a wake-up
// channel for other threads, and a non-blocking connection that reads and writes whole frames.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

#include "core/mutex.h"
#include "core/status.h"
#include "core/thread_annotations.h"
#include "platform/phone_link/wire_codec.h"

namespace kestrava::phone_link {

// UniqueFd owns a file descriptor and closes it once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// Waker lets any thread wake the I/O thread out of poll().
class Waker {
 public:
  Waker();
  int fd() const { return fd_.get(); }
  void wake();   // safe from any thread
  void drain();  // on the I/O thread, after poll() reported fd() readable

 private:
  UniqueFd fd_;
};

// FrameConnection is one connected, non-blocking stream socket. The I/O thread alone reads; any
// thread may write, one whole frame at a time, in the order the frames were handed over.
class FrameConnection {
 public:
  explicit FrameConnection(UniqueFd fd);

  int fd() const { return fd_.get(); }

  using PayloadHandler = std::function<Status(std::vector<std::uint8_t>)>;

  // readAvailable reads what the socket holds (up to 1 MiB a call, so that one busy peer cannot
  // hold the thread) and hands each whole payload to onPayload. It fails when the other end
  // closed (naming a frame cut short), the socket broke, a frame announced more than
  // kMaxFrameBytes, or onPayload failed. The I/O thread only.
  Status readAvailable(const PayloadHandler& onPayload);

  // The most bytes of frames that may wait for the other end to read them (64 MiB, more than
  // three frames of the largest size). Past it the other end is not reading, and its connection
  // is ended (overfull) rather than waited for with ever more memory.
  static constexpr std::size_t kMaxUnreadBytes = 64u << 20;

  // queue adds a whole frame to write; writeAvailable writes what the socket takes now. A frame
  // that would pass kMaxUnreadBytes is not kept: the connection is overfull from then on.
  void queue(std::vector<std::uint8_t> frame) EXCLUDES(writeMu_);
  // overfull: a frame was refused for want of room; the I/O thread ends the connection.
  bool overfull() const EXCLUDES(writeMu_);
  std::size_t unreadBytes() const EXCLUDES(writeMu_);
  bool wantsWrite() const EXCLUDES(writeMu_);
  Status writeAvailable() EXCLUDES(writeMu_);
  // writeOrQueue writes frame at once when nothing is waiting before it, and keeps what the
  // socket does not take; true when some of it waits for the socket to take more (the I/O
  // thread must then poll for writing). A broken socket is left for the reader to notice.
  bool writeOrQueue(std::vector<std::uint8_t> frame) EXCLUDES(writeMu_);

  // closedCleanly: the other end closed between frames (nothing to report but the close).
  bool closedCleanly() const { return closedCleanly_; }
  std::uint64_t framesWritten() const EXCLUDES(writeMu_);
  std::uint64_t framesRead() const { return framesRead_; }

 private:
  Status writeQueuedLocked() REQUIRES(writeMu_);
  // keepLocked queues frame unless it would pass kMaxUnreadBytes; false when it was refused.
  bool keepLocked(std::vector<std::uint8_t> frame) REQUIRES(writeMu_);

  UniqueFd fd_;
  FrameReader reader_;
  std::uint64_t framesRead_ = 0;
  bool closedCleanly_ = false;

  mutable Mutex writeMu_;
  std::deque<std::vector<std::uint8_t>> outgoing_ GUARDED_BY(writeMu_);
  std::size_t outgoingBytes_ GUARDED_BY(writeMu_) = 0;  // what outgoing_ holds, written or not
  bool overfull_ GUARDED_BY(writeMu_) = false;
  std::size_t writtenOfFront_ GUARDED_BY(writeMu_) = 0;
  std::uint64_t framesWritten_ GUARDED_BY(writeMu_) = 0;
};

}  // namespace kestrava::phone_link
