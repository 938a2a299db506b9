// The page's HTTP client: requests in flight by key, results made as the Linux client makes them.
#include "platform/web/page_http_client.h"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <utility>

#include "core/status.h"
#include "platform/web/page_task_runner.h"

namespace kestrava {
namespace {

HttpResult cancelled(const HttpRequest& request) {
  return HttpResult::failure(
      HttpFailure::kCancelled,
      fmt::format("GET {}: cancelled, the HTTP client shut down", request.url));
}

// The messages name request.url and not address, because address also carries the query get()
// appended. The page's own words may quote that address, so they go through withoutQuery first.
HttpResult resultOf(const HttpRequest& request, const std::string& address, FetchOutcome outcome) {
  const std::string& url = request.url;
  switch (outcome.kind) {
    case FetchOutcome::Kind::kAnswered:
      return HttpResult::fromAnswer(request, outcome.status, std::move(outcome.body));
    case FetchOutcome::Kind::kTooLarge:
      return HttpResult::failure(
          HttpFailure::kTooLarge,
          fmt::format("GET {}: the answer is longer than {} bytes", url, request.maxBodyBytes));
    case FetchOutcome::Kind::kTimedOut:
      return HttpResult::failure(
          HttpFailure::kTimeOut,
          fmt::format("GET {}: timed out ({})", url, withoutQuery(outcome.detail, address)));
    case FetchOutcome::Kind::kFailed:
      // Leaves the switch for the return below, which also gives the function a result should kind
      // hold none of the listed values.
      break;
  }
  return HttpResult::failure(HttpFailure::kTransport,
                             fmt::format("GET {}: {}", url, withoutQuery(outcome.detail, address)));
}

class PageHttpClient final : public HttpClient {
 public:
  PageHttpClient(PageEventLoop& loop, std::shared_ptr<PageFetch> fetch, PageHttpOptions options)
      : fetch_(std::move(fetch)),
        options_(options),
        completions_(std::make_shared<PageTaskRunner>("HTTP completions", loop)),
        inFlight_(std::make_shared<InFlightMap>()) {}

  ~PageHttpClient() override {
    InFlightMap ending;
    // Emptying the shared map first means a fetch callback arriving from here on finds no entry
    // and returns, so no request is completed twice.
    ending.swap(*inFlight_);
    for (auto& [key, request] : ending) {
      fetch_->cancel(request.fetchId);
      complete(completions_, std::move(request.completion), cancelled(request.request));
    }
    if (completions_->runsTasksOnCurrentThread()) {
      // Destroyed by one of its own completions: the queued ones still run after it, and the
      // last task lets the runner go.
      completions_->post([runner = completions_] {});
    } else {
      // Repeats until a pass runs nothing, so completions queued by other completions are run
      // before the members go.
      while (completions_->runDue() > 0) {
      }
    }
  }

  void get(HttpRequest request, Completion completion) override {
    std::string address = request.url;
    // A url that already has a query is continued with '&'. For example, "/a?x=1" with y = "b c"
    // becomes "/a?x=1&y=b%20c", while plain "/a" gets "/a?y=b%20c".
    char separator = address.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : request.query) {
      address += separator;
      address += name;
      address += '=';
      address += percentEncoded(value);
      separator = '&';
    }
    // The callback needs a key before start() has returned the fetch id, so the client numbers its
    // requests itself.
    const std::uint64_t key = nextKey_++;
    // Built before request and address are moved into the entry, since it reads both.
    FetchRequest fetchRequest{address, options_.totalTimeout, request.maxBodyBytes};
    auto& entry = (*inFlight_)[key];
    entry.request = std::move(request);
    entry.address = std::move(address);
    entry.completion = std::move(completion);
    // The entry is complete before start() runs. Writing fetchId afterwards relies on start()
    // never calling done from inside itself: the callback erases the entry, and this reference
    // would dangle.
    entry.fetchId =
        fetch_->start(std::move(fetchRequest),
                      [key, inFlight = std::weak_ptr<InFlightMap>(inFlight_),
                       runner = std::weak_ptr<PageTaskRunner>(completions_)](FetchOutcome outcome) {
                        // Weak pointers let a late answer find the client gone and drop out
                        // without keeping its map or runner alive.
                        auto requests = inFlight.lock();
                        auto completions = runner.lock();
                        if (!requests || !completions) return;
                        auto found = requests->find(key);
                        if (found == requests->end()) return;
                        // Moved out before the erase, which destroys the map's copy.
                        InFlight ended = std::move(found->second);
                        requests->erase(found);
                        complete(completions, std::move(ended.completion),
                                 resultOf(ended.request, ended.address, std::move(outcome)));
                      });
  }

 private:
  struct InFlight {
    HttpRequest request;
    std::string address;
    Completion completion;
    std::uint64_t fetchId = 0;
  };
  using InFlightMap = std::map<std::uint64_t, InFlight>;

  static void complete(const std::shared_ptr<PageTaskRunner>& completions, Completion completion,
                       HttpResult result) {
    // A caller may pass an empty completion; calling one would throw std::bad_function_call.
    if (!completion) return;
    // Posting instead of calling keeps the caller's code out of the fetch callback and out of the
    // destructor's loop over its requests. The lambda is mutable so that result can be moved on.
    completions->post([completion = std::move(completion), result = std::move(result)]() mutable {
      runGuarded("HTTP completion", [&] { completion(std::move(result)); });
    });
  }

  const std::shared_ptr<PageFetch> fetch_;
  const PageHttpOptions options_;
  const std::shared_ptr<PageTaskRunner> completions_;
  // Page thread only; shared with the fetches' callbacks, which may outlive the client.
  const std::shared_ptr<InFlightMap> inFlight_;
  std::uint64_t nextKey_ = 0;
};

}  // namespace

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative and the shift below would give a
    // negative index. Unsigned, the byte 0xC3 yields 12 and 3, written "%C3". Text is escaped byte
    // by byte, so one UTF-8 character can become several escapes.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::shared_ptr<HttpClient> makePageHttpClient(PageEventLoop& loop,
                                               std::shared_ptr<PageFetch> fetch,
                                               PageHttpOptions options) {
  // A zero or negative time-out falls back to the default of PageHttpOptions, so each fetch starts
  // with the limit given here or that default.
  if (options.totalTimeout.count() <= 0) options.totalTimeout = PageHttpOptions{}.totalTimeout;
  return std::make_shared<PageHttpClient>(loop, std::move(fetch), options);
}

}  // namespace kestrava
