// The HTTP client contract, run against the scripted double.
#include "core/testing/scripted_http_client.h"

#include <memory>

#include "tests/core/http/http_client_contract.h"

namespace kestrava::test_support {
namespace {

struct ScriptedHarness {
  // The timeout is not used: a late answer is scripted as a finished failure, so no test has to
  // wait for one.
  void start(std::chrono::milliseconds) { client_ = std::make_shared<ScriptedHttpClient>(); }
  HttpClient& client() { return *client_; }
  void destroyClient() { client_.reset(); }
  std::string url(std::string_view path) { return "https://geocoder.test" + std::string(path); }
  void serve(int status, std::string body) {
    client_->script(HttpResult::fromAnswer(HttpRequest{url("/maps/api/geocode/json")}, status,
                                           std::move(body)));
  }
  void stall() {
    // The message names the path but no query, because the suite looks for the path and rejects
    // the key and "address=".
    client_->script(HttpResult::failure(HttpFailure::kTimeOut,
                                        "GET " + url("/maps/api/geocode/json") + ": timed out"));
  }
  // Nothing to set up: the suite's held requests are simply those sent with no answer scripted.
  void hold() {}
  std::size_t held() { return client_->heldCount(); }
  void refuse() {
    client_->script(HttpResult::failure(
        HttpFailure::kTransport, "GET " + url("/maps/api/geocode/json") + ": connection refused"));
  }
  std::vector<std::pair<std::string, std::string>> lastQuery() {
    // Let the client finish first, so that the request list is read complete.
    client_->waitUntilIdle();
    auto requests = client_->requests();
    // With no request yet the answer is an empty query; back() on an empty vector is undefined.
    return requests.empty() ? decltype(lastQuery()){} : requests.back().query;
  }

  std::shared_ptr<ScriptedHttpClient> client_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Scripted, HttpClientContract, ::testing::Types<ScriptedHarness>);

}  // namespace
}  // namespace kestrava::test_support
