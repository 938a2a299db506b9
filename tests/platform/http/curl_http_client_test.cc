// The libcurl HTTP client: the contract against a loopback service, the percent-encoding of
// query values as the service receives them, and one worker for any number of requests.
#include "platform/http/curl_http_client.h"

#include <memory>

#include "tests/core/http/http_client_contract.h"
#include "tests/platform/http/loopback_service.h"
#include "tests/support/thread_count.h"

namespace kestrava::test_support {
namespace {

struct CurlHarness {
  void start(std::chrono::milliseconds totalTimeout) {
    client_ = makeCurlHttpClient({std::chrono::milliseconds(2000), totalTimeout});
  }
  HttpClient& client() { return *client_; }
  void destroyClient() { client_.reset(); }
  std::string url(std::string_view path) { return service_.url(path); }
  void serve(int status, std::string body) { service_.serve(status, std::move(body)); }
  void stall() { service_.setMode(LoopbackService::Mode::kStall); }
  void hold() { service_.setMode(LoopbackService::Mode::kHold); }
  std::size_t held() { return service_.held(); }
  void refuse() { service_.stop(); }
  std::vector<std::pair<std::string, std::string>> lastQuery() { return service_.lastQuery(); }

  // The client goes first, so that the service still answers while the client shuts down.
  LoopbackService service_;
  std::shared_ptr<HttpClient> client_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Curl, HttpClientContract, ::testing::Types<CurlHarness>);

TEST(CurlHttpClient, EncodesEveryByteButTheUnreservedOnes) {
  struct Case {
    std::string value;
    std::string sent;
  };
  // Escapes are per byte, not per character: ü is C3 BC in UTF-8 and becomes %C3%BC. An empty
  // value still sends "address=".
  const std::vector<Case> cases{
      {"12 Elm St", "12%20Elm%20St"},
      {"Bay 3 & 4", "Bay%203%20%26%204"},
      {"Unit #7", "Unit%20%237"},
      {"A+B", "A%2BB"},
      {"1/2", "1%2F2"},
      {"100%", "100%25"},
      {"Zürich", "Z%C3%BCrich"},
      {"📍", "%F0%9F%93%8D"},
      {"", ""},
      {"Az09-._~", "Az09-._~"},
      {"=?;:@!$'()*,", "%3D%3F%3B%3A%40%21%24%27%28%29%2A%2C"},
  };
  LoopbackService service;
  service.serve(200, "{}");
  auto client = makeCurlHttpClient();
  CompletionProbe probe;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].value);
    probe.send(*client, HttpRequest{service.url("/maps/api/geocode/json"),
                                    {{"address", cases[i].value}, {"key", "k"}}});
    // The probe counts completions over the whole loop, hence i + 1. Being fatal, the check also
    // keeps back() from reading an empty list.
    ASSERT_TRUE(probe.waitFor(i + 1));
    // The raw target is compared, since a decoded query would look the same whether or not a byte
    // had been escaped.
    EXPECT_EQ(service.targets().back(),
              "/maps/api/geocode/json?address=" + cases[i].sent + "&key=k");
  }
}

TEST(CurlHttpClient, ManyRequestsAtOnceStartNoThreadEach) {
  LoopbackService service;
  service.serve(200, "{}");
  auto client = makeCurlHttpClient();
  CompletionProbe probe;
  probe.send(*client, HttpRequest{service.url("/warm")});
  ASSERT_TRUE(probe.waitFor(1));
  const std::size_t before = threadCount();
  service.setMode(LoopbackService::Mode::kHold);
  for (int i = 0; i < 12; ++i) probe.send(*client, HttpRequest{service.url("/held")});
  // All twelve in flight: the service holds each one it has read.
  ASSERT_TRUE(eventually([&] { return service.targets().size() == 13; }));
  EXPECT_LE(threadCount(), before + 1) << "threads grew with the requests in flight";
  client.reset();
  EXPECT_EQ(probe.calls().size(), 13u);
}

}  // namespace
}  // namespace kestrava::test_support
