// The guarded server's waiting room, workers and the stream each request is read through.
#include "sim/common/guarded_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kestrava::sim {
namespace {

using Clock = std::chrono::steady_clock;

// Blocking waits look at the stop flag this often.
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr std::size_t kReadChunk = 16 * 1024;

struct ExchangeFlags {
  bool closeAfter = false;
  bool tooLarge = false;
};
thread_local ExchangeFlags* currentFlags = nullptr;

int millisUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kTick.count()));
}

void closeSocket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// lingeringClose ends a connection whose request was not read to its end: closing at once with
// unread bytes would reset it, and the client might lose the answer written just before.
void lingeringClose(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + std::chrono::milliseconds(500);
  char sink[16 * 1024];
  std::size_t drained = 0;
  while (Clock::now() < until && drained < 8 * 1024 * 1024) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, millisUntil(until)) <= 0) continue;
    const ssize_t n = ::recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (n > 0) drained += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  const int got = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                       : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (got != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
    port = ntohs(v4->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof(text));
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

}  // namespace

// Exchange is one request and its answer on a connection: it reads first from the bytes the
// waiting room gathered, then from the socket until the body's deadline or byte cap.
class GuardedHttpServer::Exchange final : public httplib::Stream {
 public:
  Exchange(int fd, std::string pending, const ConnectionLimits& limits,
           const std::atomic<bool>& stopping)
      : fd_(fd),
        buffer_(std::move(pending)),
        limits_(limits),
        stopping_(stopping),
        deadline_(Clock::now() + limits.bodyDeadline) {}

  bool is_readable() const override {
    return offset_ < buffer_.size() || waitFor(POLLIN, deadline_);
  }
  // is_writable is false once the client has closed its end: a stream that has nothing to send
  // asks it now and then to find out that its page went away, without writing to it.
  bool is_writable() const override {
    return !peerClosed() && waitFor(POLLOUT, Clock::now() + limits_.writeTimeout);
  }

  ssize_t read(char* ptr, std::size_t size) override {
    if (offset_ == buffer_.size() && !fill()) return -1;
    const std::size_t n = std::min(size, buffer_.size() - offset_);
    std::memcpy(ptr, buffer_.data() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    const auto until = Clock::now() + limits_.writeTimeout;
    while (!stopping_) {
      const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      if (Clock::now() >= until) return -1;
      pollFor(POLLOUT, millisUntil(until));
    }
    return -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    addressOf(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    addressOf(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }

  // The bytes read past this request (a pipelined next one).
  std::string leftover() const { return buffer_.substr(offset_); }
  bool failed() const { return failed_; }
  ExchangeFlags flags;

 private:
  // waitFor waits until the socket is ready for events, until the time given or the stop.
  bool waitFor(short events, Clock::time_point until) const {
    while (!stopping_) {
      if (pollFor(events, millisUntil(until))) return true;
      if (Clock::now() >= until) return false;
    }
    return false;
  }

  bool peerClosed() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  bool pollFor(short events, int millis) const {
    pollfd p{fd_, events, 0};
    return ::poll(&p, 1, millis) > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }

  // fill reads what the socket has next into the (used up) buffer; false at the end, on an
  // error, past the deadline or past the byte cap.
  bool fill() {
    if (readBeyondHeaders_ >= limits_.maxBodyBytes) {
      flags.tooLarge = true;
      return fail();
    }
    while (!stopping_) {
      if (Clock::now() >= deadline_) return fail();
      if (!pollFor(POLLIN, millisUntil(deadline_))) continue;
      buffer_.resize(std::min(kReadChunk, limits_.maxBodyBytes - readBeyondHeaders_));
      const ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
      if (n > 0) {
        buffer_.resize(static_cast<std::size_t>(n));
        offset_ = 0;
        readBeyondHeaders_ += static_cast<std::size_t>(n);
        return true;
      }
      buffer_.clear();
      offset_ = 0;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return fail();
    }
    return fail();
  }

  bool fail() {
    failed_ = true;
    buffer_.clear();
    offset_ = 0;
    return false;
  }

  const int fd_;
  std::string buffer_;
  std::size_t offset_ = 0;
  const ConnectionLimits& limits_;
  const std::atomic<bool>& stopping_;
  std::size_t readBeyondHeaders_ = 0;
  const Clock::time_point deadline_;
  bool failed_ = false;
};

GuardedHttpServer::GuardedHttpServer(ConnectionLimits limits) : limits_(limits) {
  // Accepted sockets go straight to the waiting room; the listening thread never blocks on one.
  struct HandOver final : httplib::TaskQueue {
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
  };
  new_task_queue = [] { return new HandOver; };
  set_tcp_nodelay(true);
}

GuardedHttpServer::~GuardedHttpServer() {
  stopConnections();
}

void GuardedHttpServer::startConnections() {
  if (started_) return;
  started_ = true;
  if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds_[0] = wakeFds_[1] = -1;
  waiter_ = std::thread([this] { waitingRoom(); });
  for (std::size_t i = 0; i < std::max<std::size_t>(limits_.workers, 1); ++i) {
    workers_.emplace_back([this] { work(); });
  }
}

void GuardedHttpServer::stopConnections() {
  if (!started_) return;
  started_ = false;
  {
    // Set under the lock: a worker between its look at the wait's condition and its wait would
    // otherwise miss both the flag and the notification, and never come back to be joined.
    MutexLock lock(mu_);
    stopping_ = true;
  }
  wake();
  ready_.notifyAll();
  if (waiter_.joinable()) waiter_.join();
  for (auto& w : workers_) w.join();
  workers_.clear();
  MutexLock lock(mu_);
  for (auto& c : queue_) closeSocket(c.fd);
  for (auto& c : arriving_) closeSocket(c.fd);
  queue_.clear();
  arriving_.clear();
  for (int& fd : wakeFds_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void GuardedHttpServer::closeAfterThisResponse() {
  if (currentFlags) currentFlags->closeAfter = true;
}

bool GuardedHttpServer::requestTooLarge() {
  return currentFlags && currentFlags->tooLarge;
}

bool GuardedHttpServer::carriesBody(const httplib::Request& request) {
  return request.has_header("Transfer-Encoding") ||
         (request.has_header("Content-Length") &&
          request.get_header_value("Content-Length") != "0");
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
  if (stopping_) {
    closeSocket(sock);
    return false;
  }
  // Small answers go out at once rather than waiting for the client's delayed ACK.
  const int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  Connection connection;
  connection.fd = sock;
  connection.deadline = Clock::now() + limits_.keepAliveIdle;
  wait(std::move(connection));
  return true;
}

void GuardedHttpServer::wait(Connection connection) {
  {
    MutexLock lock(mu_);
    if (stopping_) {
      closeSocket(connection.fd);
      return;
    }
    arriving_.push_back(std::move(connection));
  }
  wake();
}

void GuardedHttpServer::dispatch(Connection connection) {
  {
    MutexLock lock(mu_);
    queue_.push_back(std::move(connection));
  }
  ready_.notifyOne();
}

void GuardedHttpServer::wake() {
  if (wakeFds_[1] >= 0) {
    const char byte = 1;
    (void)!::write(wakeFds_[1], &byte, 1);
  }
}

bool GuardedHttpServer::hasWholeHeaders(const std::string& bytes) {
  return bytes.find("\r\n\r\n") != std::string::npos || bytes.find("\n\n") != std::string::npos;
}

void GuardedHttpServer::refuseAndClose(int fd, const char* statusLine) {
  std::string answer =
      std::string("HTTP/1.1 ") + statusLine + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  (void)!::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  closeSocket(fd);
}

// waitingRoom holds every connection that has no whole request yet: idle kept-alive ones and
// ones whose headers are still arriving. One thread, whatever their number.
void GuardedHttpServer::waitingRoom() {
  std::vector<Connection> waiting;
  std::vector<pollfd> polled;
  std::string chunk(kReadChunk, '\0');
  while (!stopping_) {
    {
      MutexLock lock(mu_);
      for (auto& c : arriving_) waiting.push_back(std::move(c));
      arriving_.clear();
    }
    auto now = Clock::now();
    auto next = now + std::chrono::seconds(1);
    for (const auto& c : waiting) next = std::min(next, c.deadline);
    polled.assign(1, pollfd{wakeFds_[0], POLLIN, 0});
    for (const auto& c : waiting) polled.push_back(pollfd{c.fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    ::poll(polled.data(), polled.size(), static_cast<int>(std::max<std::int64_t>(left, 0)));
    if (polled[0].revents & POLLIN) {
      while (::read(wakeFds_[0], chunk.data(), chunk.size()) > 0) {
      }
    }
    now = Clock::now();
    std::vector<Connection> still;
    still.reserve(waiting.size());
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      Connection& c = waiting[i];
      if (polled[i + 1].revents != 0) {
        const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          closeSocket(c.fd);
          continue;
        }
        if (n > 0) {
          c.pending.append(chunk.data(), static_cast<std::size_t>(n));
          if (!c.started) {
            c.started = true;
            c.deadline = now + limits_.headerDeadline;
          }
        }
      }
      if (hasWholeHeaders(c.pending)) {
        dispatch(std::move(c));
      } else if (c.pending.size() > limits_.maxHeaderBytes) {
        refuseAndClose(c.fd, "431 Request Header Fields Too Large");
      } else if (now >= c.deadline) {
        if (c.started) {
          refuseAndClose(c.fd, "408 Request Timeout");
        } else {
          closeSocket(c.fd);
        }
      } else {
        still.push_back(std::move(c));
      }
    }
    waiting = std::move(still);
  }
  for (auto& c : waiting) closeSocket(c.fd);
}

void GuardedHttpServer::work() {
  while (true) {
    Connection connection;
    {
      MutexLock lock(mu_);
      ready_.wait(mu_, [&]() REQUIRES(mu_) { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      connection = std::move(queue_.front());
      queue_.pop_front();
    }
    serve(std::move(connection));
  }
}

void GuardedHttpServer::serve(Connection connection) {
  Exchange exchange(connection.fd, std::move(connection.pending), limits_, stopping_);
  const bool last = ++connection.served >= limits_.maxRequestsPerConnection;
  bool closedByClient = false;
  currentFlags = &exchange.flags;
  const bool written = process_request(exchange, last, closedByClient, nullptr);
  currentFlags = nullptr;
  if (written && !stopping_ && (exchange.flags.closeAfter || exchange.flags.tooLarge)) {
    lingeringClose(connection.fd);
    return;
  }
  if (!written || last || closedByClient || exchange.failed() || stopping_) {
    closeSocket(connection.fd);
    return;
  }
  connection.pending = exchange.leftover();
  connection.started = !connection.pending.empty();
  connection.deadline =
      Clock::now() + (connection.started ? limits_.headerDeadline : limits_.keepAliveIdle);
  if (hasWholeHeaders(connection.pending)) {
    dispatch(std::move(connection));
  } else {
    wait(std::move(connection));
  }
}

}  // namespace kestrava::sim
