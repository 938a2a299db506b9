// GuardedHttpServer: cpp-httplib's server with connections handled so that no client can hold a
// worker by being slow or idle: request headers are gathered by one waiting-room thread, and only
// complete requests reach the fixed pool of workers, with deadlines and a size cap on the rest.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava::sim {

struct ConnectionLimits {
  // Workers that carry out requests (an open event stream holds one for as long as it is open).
  std::size_t workers = 16;
  // From a request's first byte to the end of its headers.
  std::chrono::milliseconds headerDeadline{5000};
  // From the end of the headers to the end of the body.
  std::chrono::milliseconds bodyDeadline{10000};
  // How long a kept-alive connection may wait for its next request.
  std::chrono::milliseconds keepAliveIdle{5000};
  // How long one write may wait for the client to take data.
  std::chrono::milliseconds writeTimeout{5000};
  std::size_t maxRequestsPerConnection = 1000;
  std::size_t maxHeaderBytes = 16 * 1024;
  // The bytes of a request after its headers, framing included; more ends the connection. The
  // handlers cap the body itself.
  std::size_t maxBodyBytes = 2 * 1024 * 1024;
};

// GuardedHttpServer is used as an httplib::Server. A content provider's DataSink::is_writable is
// false once the client has closed its end of the connection: a long answer with nothing to send
// yet finds out that its client went away without writing to it.
class GuardedHttpServer final : public httplib::Server {
 public:
  explicit GuardedHttpServer(ConnectionLimits limits);
  ~GuardedHttpServer() override;

  // startConnections starts the waiting room and the workers; call before listening.
  void startConnections();
  // stopConnections closes every connection and waits for the threads; call after stop().
  void stopConnections() EXCLUDES(mu_);

  // From a handler, on its worker: the connection closes once the answer is written (a body
  // left unread, say).
  static void closeAfterThisResponse();
  // From a handler or the error handler: whether the request's bytes passed the connection's cap.
  static bool requestTooLarge();
  // Whether a request announces a body (a length other than 0, or a transfer coding): one that
  // a handler does not read stays on the connection.
  static bool carriesBody(const httplib::Request& request);

 private:
  struct Connection {
    int fd = -1;
    std::string pending;  // bytes read and not yet used
    std::chrono::steady_clock::time_point deadline;
    bool started = false;  // a request has begun arriving
    std::size_t served = 0;
  };
  class Exchange;

  bool process_and_close_socket(socket_t sock) override;

  void waitingRoom() EXCLUDES(mu_);
  void work() EXCLUDES(mu_);
  void serve(Connection connection) EXCLUDES(mu_);
  void wait(Connection connection) EXCLUDES(mu_);
  void dispatch(Connection connection) EXCLUDES(mu_);
  void wake();
  static bool hasWholeHeaders(const std::string& bytes);
  static void refuseAndClose(int fd, const char* statusLine);

  const ConnectionLimits limits_;
  // Read anywhere; set under mu_, so that no worker about to wait for a request misses it.
  std::atomic<bool> stopping_{false};
  int wakeFds_[2] = {-1, -1};

  Mutex mu_;
  CondVar ready_;
  std::vector<Connection> arriving_ GUARDED_BY(mu_);  // for the waiting room
  std::deque<Connection> queue_ GUARDED_BY(mu_);      // complete requests for the workers
  std::thread waiter_;
  std::vector<std::thread> workers_;
  bool started_ = false;
};

}  // namespace kestrava::sim
