// HttpClient: the seam through which the watch makes HTTP GET requests (the geocoding service),
// with results that say what failed; and the process-wide client the screens use.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/status.h"

namespace kestrava {

// HttpRequest is one GET with no body and no extra headers. The address is url followed by the
// query: "?name=value&name=value", every value percent-encoded by the client (each byte of its
// UTF-8 form other than ASCII letters, digits, '-', '.', '_' and '~' written as %XX), names as
// given. url must not hold a query of its own.
struct HttpRequest {
  HttpRequest() = default;
  explicit HttpRequest(std::string address,
                       std::vector<std::pair<std::string, std::string>> parameters = {})
      : url(std::move(address)), query(std::move(parameters)) {}

  std::string url;
  std::vector<std::pair<std::string, std::string>> query;
  // maxBodyBytes caps the answer's body; a longer one fails with kTooLarge and is not kept.
  std::size_t maxBodyBytes = std::size_t{1} << 20;
};

// HttpResponse is an answer with a success status (200 to 299).
struct HttpResponse {
  int statusCode = 0;
  std::string body;
};

// HttpFailure says what kind of failure a result holds.
enum class HttpFailure {
  kNone,        // success
  kTransport,   // no answer: name resolution, connection refused, TLS, a broken transfer
  kHttpStatus,  // the server answered with a status outside 200 to 299
  kTimeOut,     // the connection or the whole request took longer than allowed
  kTooLarge,    // the body was longer than the request's maxBodyBytes
  kCancelled,   // the client shut down before the answer came
};

const char* describe(HttpFailure failure);

// withoutQuery removes every copy of address's query ("?..." onward) from text, for a client
// whose transport may quote the whole address in an error: what is left names the url alone.
//
//   withoutQuery("GET https://x/y?key=k failed", "https://x/y?key=k")  // "GET https://x/y?…
//   failed"
std::string withoutQuery(std::string text, const std::string& address);

// HttpResult is a response or what failed. A failure's message names the request by its url
// alone: the query (which may hold a key) never appears in it.
class [[nodiscard]] HttpResult {
 public:
  HttpResult(HttpResponse response) : result_(std::move(response)) {}
  static HttpResult failure(HttpFailure kind, std::string message, int statusCode = 0);
  // fromAnswer applies the status rule: 200 to 299 is a response, anything else kHttpStatus
  // (which keeps the body: a service may explain itself in it).
  static HttpResult fromAnswer(const HttpRequest& request, int statusCode, std::string body);

  bool ok() const { return result_.ok(); }
  HttpFailure failure() const { return failure_; }
  // statusCode is the server's status for a response or a kHttpStatus failure, else 0.
  int statusCode() const { return ok() ? result_.value().statusCode : statusCode_; }
  // body is what the server sent with its answer, whatever its status: a response's body or a
  // kHttpStatus failure's; empty for the other failures, which have no answer.
  const std::string& body() const { return ok() ? result_.value().body : body_; }
  // REQUIRES: ok().
  const HttpResponse& response() const { return result_.value(); }
  Status status() const { return result_.status(); }
  const std::string& message() const { return result_.message(); }

 private:
  HttpResult(HttpFailure kind, Status status, int statusCode, std::string body = {})
      : result_(std::move(status)),
        failure_(kind),
        statusCode_(statusCode),
        body_(std::move(body)) {}

  Result<HttpResponse> result_;
  HttpFailure failure_ = HttpFailure::kNone;
  int statusCode_ = 0;
  std::string body_;  // a kHttpStatus failure's body
};

// HttpClient makes GET requests asynchronously.
//
//   client.get({url, {{"address", address}}}, [](HttpResult result) { ... });
class HttpClient {
 public:
  using Completion = std::function<void(HttpResult result)>;

  HttpClient() = default;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  // Destroying a client completes every request still in flight with kCancelled and returns
  // once no completion runs any more.
  virtual ~HttpClient() = default;

  // get starts the request and returns at once. completion runs exactly once, on a worker thread
  // of the client (never inside get), with the response or the failure; an exception it throws
  // is logged and stops nothing. Safe from any thread.
  virtual void get(HttpRequest request, Completion completion) = 0;
};

// The process-wide client. setSharedHttpClient installs one (the platform's at start, a fake in
// tests) and returns the previous one; sharedHttpClient() is null until one is installed.
std::shared_ptr<HttpClient> setSharedHttpClient(std::shared_ptr<HttpClient> client);
std::shared_ptr<HttpClient> sharedHttpClient();

}  // namespace kestrava
