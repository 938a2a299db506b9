// RawPeer: a hand-driven end of the phone link for tests, which writes whatever bytes a test
// gives it (well-formed or not) and reads back what the other end sends.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/phone_link/link_io.h"
#include "platform/phone_link/wire_codec.h"

namespace kestrava::phone_link::test_support {

class RawPeer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  // listenAt makes this peer the phone: it listens at path (blocking sockets).
  bool listenAt(const std::string& path) {
    listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    return listener_.valid() &&
           ::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) ==
               0 &&
           ::listen(listener_.get(), 4) == 0;
  }
  // acceptOne waits for the next connection.
  bool acceptOne(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    pollfd fd{listener_.get(), POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(timeout.count())) != 1) return false;
    conn_ = UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    reader_ = FrameReader();
    return conn_.valid();
  }
  // connectTo makes this peer the watch.
  bool connectTo(const std::string& path) {
    conn_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = addressOf(path);
    reader_ = FrameReader();
    return conn_.valid() && ::connect(conn_.get(), reinterpret_cast<const sockaddr*>(&address),
                                      sizeof(address)) == 0;
  }

  void sendBytes(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(conn_.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;  // the other end hung up; the test sees it by reading
      done += static_cast<std::size_t>(n);
    }
  }
  // sendWithoutWaiting sends what the socket takes now; false once it takes no more (the rest,
  // perhaps part of the bytes, is not sent): a peer flooding a phone that does not keep up.
  bool sendWithoutWaiting(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(conn_.get(), bytes.data() + done, bytes.size() - done,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  void sendEnvelope(const Envelope& envelope) {
    auto frame = encodeFrame(envelope);
    ASSERT_TRUE(frame.ok()) << frame.message();
    sendBytes(frame.value());
  }
  // sendPayload frames payload as it is, whatever it holds.
  void sendPayload(const Bytes& payload) {
    Bytes frame = {static_cast<std::uint8_t>(payload.size() >> 24),
                   static_cast<std::uint8_t>(payload.size() >> 16),
                   static_cast<std::uint8_t>(payload.size() >> 8),
                   static_cast<std::uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    sendBytes(frame);
  }

  // readEnvelope returns the next envelope, or nothing when the other end closed or the time
  // ran out (closed() tells which).
  std::optional<Envelope> readEnvelope(
      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (auto payload = reader_.next()) {
        if (!payload->ok()) return std::nullopt;
        auto envelope = decodeEnvelope(payload->value());
        if (!envelope.ok()) return std::nullopt;
        return envelope.value();
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{conn_.get(), POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      std::uint8_t chunk[4096];
      const ssize_t n = ::recv(conn_.get(), chunk, sizeof(chunk), 0);
      if (n <= 0) {
        closed_ = true;
        return std::nullopt;
      }
      reader_.append(std::span(chunk, static_cast<std::size_t>(n)));
    }
  }
  // waitForClose reads (and drops) until the other end closes.
  bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!closed_ && std::chrono::steady_clock::now() < until) {
      (void)readEnvelope(std::chrono::milliseconds(50));
    }
    return closed_;
  }
  bool closed() const { return closed_; }
  void hangUp() {
    conn_.reset();
    closed_ = false;
  }

 private:
  static sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    return address;
  }

  UniqueFd listener_;
  UniqueFd conn_;
  FrameReader reader_;
  bool closed_ = false;
};

}  // namespace kestrava::phone_link::test_support
