// The HTTP result and the process-wide client.
#include "core/http/http_client.h"

#include <fmt/format.h>

#include "core/guarded_value.h"

namespace kestrava {
namespace {

// Sorts HTTP answers into responses and failures, and holds the one client the process shares. The
// slot is null until a client is installed. Installing swaps under the slot's lock and hands the
// old client to the caller, so its destructor, which may wait for completions, does not run under
// that lock.
GuardedValue<std::shared_ptr<HttpClient>>& sharedSlot() {
  static GuardedValue<std::shared_ptr<HttpClient>> slot;
  return slot;
}

}  // namespace

const char* describe(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::kNone:
      return "success";
    case HttpFailure::kTransport:
      return "transport error";
    case HttpFailure::kHttpStatus:
      return "HTTP status";
    case HttpFailure::kTimeOut:
      return "time-out";
    case HttpFailure::kTooLarge:
      return "answer too large";
    case HttpFailure::kCancelled:
      return "cancelled";
  }
  // Reached only by a value that matches no enumerator, such as one made by a cast.
  return "unknown failure";
}

std::string withoutQuery(std::string text, const std::string& address) {
  const auto mark = address.find('?');
  if (mark == std::string::npos) return text;
  const std::string query = address.substr(mark);
  for (auto at = text.find(query); at != std::string::npos; at = text.find(query, at)) {
    text.replace(at, query.size(), "?…");
  }
  return text;
}

HttpResult HttpResult::failure(HttpFailure kind, std::string message, int statusCode) {
  // With kNone kept, failure() would report success while ok() is false.
  if (kind == HttpFailure::kNone) kind = HttpFailure::kTransport;
  return HttpResult(kind, Status::error(std::move(message)), statusCode);
}

HttpResult HttpResult::fromAnswer(const HttpRequest& request, int statusCode, std::string body) {
  if (statusCode >= 200 && statusCode <= 299) return HttpResponse{statusCode, std::move(body)};
  return HttpResult(HttpFailure::kHttpStatus,
                    Status::error(fmt::format("GET {}: the server answered with HTTP status {}",
                                              request.url, statusCode)),
                    statusCode, std::move(body));
}

std::shared_ptr<HttpClient> setSharedHttpClient(std::shared_ptr<HttpClient> client) {
  return sharedSlot().exchange(std::move(client));
}

std::shared_ptr<HttpClient> sharedHttpClient() {
  return sharedSlot().get();
}

}  // namespace kestrava
