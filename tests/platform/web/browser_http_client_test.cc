// The page's HTTP client through node's fetch to a small HTTP service that the test starts in the
// same node (the page's loop serves both), under the HTTP client's contract.
#include <emscripten.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/browser_event_loop.h"
#include "platform/web/browser_fetch.h"
#include "platform/web/page_http_client.h"
#include "tests/core/http/http_client_contract.h"
#include "tests/platform/web/page_turns.h"

namespace kestrava::test_support {
namespace {

// clang-format off
// The service answers as told: serve (a status and a body), stall (an answer after 3 s, later
// than the client waits), hold (no answer until the service ends); it keeps each target as it
// arrived.
EM_JS(void, serviceStart, (), {
  const http = require("http");
  const service = {mode: "serve", status: 200, body: "", targets: [], held: [], port: 0};
  service.server = http.createServer(function(request, response) {
    service.targets.push(request.url);
    if (service.mode === "serve") {
      response.writeHead(service.status, {"Content-Type": "application/json"});
      response.end(service.body);
      return;
    }
    service.held.push(response);
    if (service.mode === "stall") {
      setTimeout(function() { response.end("{}"); }, 3000).unref();
    }
  });
  service.server.listen(0, "127.0.0.1", function() { service.port = service.server.address().port; });
  globalThis.kestravaService = service;
});

EM_JS(int, servicePort, (), { return globalThis.kestravaService.port; });

EM_JS(void, serviceServe, (int status, const char* body), {
  const service = globalThis.kestravaService;
  service.mode = "serve";
  service.status = status;
  service.body = UTF8ToString(body);
});

// serviceHeld counts the requests the service holds unanswered.
EM_JS(int, serviceHeld, (), { return globalThis.kestravaService.held.length; });

EM_JS(void, serviceSetMode, (const char* mode), {
  globalThis.kestravaService.mode = UTF8ToString(mode);
});

// serviceStop ends the service: nothing listens at its port any more.
EM_JS(void, serviceStop, (), {
  const service = globalThis.kestravaService;
  for (const response of service.held) response.destroy();
  service.held = [];
  service.server.close();
  service.server.closeAllConnections();
});

// serviceLastQuery writes the last request's query as JSON pairs, as the service decoded it.
EM_JS(int, serviceLastQuery, (char* text, int size), {
  const targets = globalThis.kestravaService.targets;
  const url = new URL(targets[targets.length - 1], "http://service");
  const pairs = JSON.stringify(Array.from(url.searchParams.entries()));
  stringToUTF8(pairs, text, size);
  return lengthBytesUTF8(pairs);
});
// clang-format on

struct BrowserHarness {
  static constexpr bool kCompletesOnTheTestsThread = true;

  BrowserHarness() {
    serviceStart();
    EXPECT_TRUE(turnThePageUntil([] { return servicePort() != 0; }))
        << "the service never listened";
    port_ = servicePort();
  }
  ~BrowserHarness() {
    client_.reset();
    if (!stopped_) serviceStop();
  }

  void start(std::chrono::milliseconds totalTimeout) {
    client_ = makePageHttpClient(browserEventLoop(), browserFetch(), {totalTimeout});
  }
  HttpClient& client() { return *client_; }
  void destroyClient() { client_.reset(); }
  std::string url(std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  void serve(int status, std::string body) { serviceServe(status, body.c_str()); }
  void stall() { serviceSetMode("stall"); }
  void hold() { serviceSetMode("hold"); }
  std::size_t held() { return static_cast<std::size_t>(serviceHeld()); }
  void refuse() {
    serviceStop();
    stopped_ = true;
  }
  std::vector<std::pair<std::string, std::string>> lastQuery() {
    std::vector<char> text(4096);
    serviceLastQuery(text.data(), static_cast<int>(text.size()));
    return nlohmann::json::parse(text.data())
        .get<std::vector<std::pair<std::string, std::string>>>();
  }
  bool runUntil(const std::function<bool()>& done) { return turnThePageUntil(done); }

  int port_ = 0;
  bool stopped_ = false;
  std::shared_ptr<HttpClient> client_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(BrowserFetch, HttpClientContract, ::testing::Types<BrowserHarness>);

}  // namespace
}  // namespace kestrava::test_support
