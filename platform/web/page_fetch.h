// PageFetch: the page's own way to make a GET (the browser's fetch), as the page's HTTP client
// reaches it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kestrava {

struct FetchRequest {
  std::string address;  // the url with its encoded query: never logged
  std::chrono::milliseconds timeout{30'000};
  std::size_t maxBodyBytes = 0;
};

// FetchOutcome is how a fetch ended, in the page's words.
struct FetchOutcome {
  enum class Kind {
    kAnswered,  // status and body hold the answer, whatever the status
    kTooLarge,  // the body grew past maxBodyBytes and was not kept
    kTimedOut,  // no whole answer within the timeout
    kFailed,    // no answer: the network, a refused connection, a redirect (not followed)
  };
  Kind kind = Kind::kFailed;
  int status = 0;
  std::string body;
  std::string detail;  // what the page said went wrong (may quote the address)
};

// PageFetch starts GETs on the page's thread. Called on the page's thread.
class PageFetch {
 public:
  using Done = std::function<void(FetchOutcome outcome)>;

  PageFetch() = default;
  PageFetch(const PageFetch&) = delete;
  PageFetch& operator=(const PageFetch&) = delete;
  virtual ~PageFetch() = default;

  // start begins request and returns its id. done is called exactly once, later, from the
  // page's top level (never inside start), unless cancel comes first.
  virtual std::uint64_t start(FetchRequest request, Done done) = 0;
  // cancel ends the request id if it has not ended; its done is never called.
  virtual void cancel(std::uint64_t id) = 0;
};

}  // namespace kestrava
