// RawConnection: a loopback socket that speaks HTTP by hand, for the tests of the simulator's
// servers, to send what a well-behaved client never would.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrava::sim {

class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }

  // send writes text; false once the server has stopped taking it.
  bool send(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // offer sends piece over and over, up to total bytes, for as long as the server takes them,
  // and returns how many were taken: it stops at the end of the connection, or once nothing
  // could be sent for wait.
  std::size_t offer(std::string_view piece, std::size_t total, std::chrono::milliseconds wait) {
    std::size_t taken = 0;
    while (taken < total) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0 || (p.revents & POLLOUT) == 0) break;
      const std::size_t at = taken % piece.size();
      const std::size_t size = std::min(piece.size() - at, total - taken);
      const ssize_t n = ::send(fd_, piece.data() + at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      if (n > 0) taken += static_cast<std::size_t>(n);
    }
    return taken;
  }

  // readUntil reads until the text received holds `count` copies of needle, the server closes,
  // or the wait ends; it returns everything received so far.
  std::string readUntil(std::string_view needle, std::size_t count,
                        std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (occurrences(needle) < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) {
        closedByServer_ = true;
        break;
      }
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return received_;
  }
  // The first answer's status line, waiting up to wait for it.
  std::string statusLine(std::chrono::milliseconds wait = std::chrono::seconds(5)) {
    const std::string text = readUntil("\r\n", 1, wait);
    return text.substr(0, text.find("\r\n"));
  }
  // closed waits up to wait for the server to end the connection.
  bool closed(std::chrono::milliseconds wait) {
    readUntil("\n\n\n\n", 1, wait);  // never sent by the server: reads to the end
    return closedByServer_;
  }

 private:
  std::size_t occurrences(std::string_view needle) const {
    std::size_t found = 0;
    for (auto at = received_.find(needle); at != std::string::npos;
         at = received_.find(needle, at + needle.size())) {
      ++found;
    }
    return found;
  }

  const int fd_;
  bool connected_ = false;
  bool closedByServer_ = false;
  std::string received_;
};

}  // namespace kestrava::sim
