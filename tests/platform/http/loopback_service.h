// LoopbackService: a cpp-httplib server on 127.0.0.1 standing in for a web service, which answers
// as a test tells it and keeps the request targets exactly as they arrived.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/mutex.h"
#include "core/thread_annotations.h"

namespace kestrava::test_support {

class LoopbackService {
 public:
  enum class Mode { kServe, kStall, kHold };

  LoopbackService() {
    server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      MutexLock lock(mu_);
      targets_.push_back(request.target);
      const Mode mode = mode_;
      if (mode != Mode::kServe) {
        // Stalled: longer than the client waits. Held: until the service ends.
        const auto limit =
            mode == Mode::kStall ? std::chrono::seconds(3) : std::chrono::seconds(30);
        ++held_;
        released_.waitFor(mu_, limit, [&]() REQUIRES(mu_) { return ending_; });
        --held_;
        return;
      }
      response.status = status_;
      response.set_content(body_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  ~LoopbackService() { stop(); }

  void stop() EXCLUDES(mu_) {
    {
      MutexLock lock(mu_);
      ending_ = true;
    }
    released_.notifyAll();
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  void serve(int status, std::string body) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    mode_ = Mode::kServe;
    status_ = status;
    body_ = std::move(body);
  }
  void setMode(Mode mode) EXCLUDES(mu_) {
    MutexLock lock(mu_);
    mode_ = mode;
  }

  // targets are the request lines' targets (path and query) in arrival order, as sent.
  std::vector<std::string> targets() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return targets_;
  }
  // held counts the requests stalled or held unanswered now.
  std::size_t held() const EXCLUDES(mu_) {
    MutexLock lock(mu_);
    return held_;
  }

  // lastQuery is the last target's query read the way a service reads it: split at "&" and "=",
  // each part percent-decoded.
  std::vector<std::pair<std::string, std::string>> lastQuery() const {
    const auto all = targets();
    std::vector<std::pair<std::string, std::string>> out;
    if (all.empty()) return out;
    const std::string& target = all.back();
    const auto mark = target.find('?');
    if (mark == std::string::npos) return out;
    std::string_view rest = std::string_view(target).substr(mark + 1);
    while (!rest.empty()) {
      const auto amp = rest.find('&');
      const std::string_view pair = rest.substr(0, amp);
      const auto eq = pair.find('=');
      out.emplace_back(httplib::detail::decode_url(std::string(pair.substr(0, eq)), false),
                       eq == std::string_view::npos
                           ? std::string()
                           : httplib::detail::decode_url(std::string(pair.substr(eq + 1)), false));
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
    return out;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable Mutex mu_;
  CondVar released_;  // the service ends: held requests go
  Mode mode_ GUARDED_BY(mu_) = Mode::kServe;
  int status_ GUARDED_BY(mu_) = 200;
  std::string body_ GUARDED_BY(mu_);
  bool ending_ GUARDED_BY(mu_) = false;
  std::size_t held_ GUARDED_BY(mu_) = 0;
  std::vector<std::string> targets_ GUARDED_BY(mu_);
};

}  // namespace kestrava::test_support
