// The guarantees every HttpClient keeps, as a typed test suite. Instantiate it with a harness:
//
//   struct MyHarness {
//     // start makes the client; a request taking longer than totalTimeout fails with kTimeOut.
//     void start(std::chrono::milliseconds totalTimeout);
//     HttpClient& client();
//     void destroyClient();
//     std::string url(std::string_view path);   // path on the service ("/maps/api/x")
//     void serve(int status, std::string body); // the next request gets this answer
//     void stall();                             // the next request is answered too late
//     void hold();                              // requests get no answer while the client lives
//     std::size_t held();                       // requests the service holds unanswered
//     void refuse();                            // nothing listens at url() any more
//     std::vector<std::pair<std::string, std::string>> lastQuery();  // as the service read it
//   };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, HttpClientContract, ::testing::Types<MyHarness>);
//
// A client whose completions run on the test's own thread (a page's, which has only one) says
// so, and lets the suite turn its loop instead of waiting:
//     static constexpr bool kCompletesOnTheTestsThread = true;
//     bool runUntil(const std::function<bool()>& done);  // false if that took too long
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/http/http_client.h"
#include "tests/support/collector.h"

namespace kestrava::test_support {

// CompletionProbe makes completions and records what each got and on which thread.
class CompletionProbe {
 public:
  struct Call {
    HttpResult result;
    std::thread::id thread;
    bool insideGet;
  };

  void send(HttpClient& client, HttpRequest request) {
    auto returned = std::make_shared<std::atomic<bool>>(false);
    client.get(std::move(request), [this, returned](HttpResult result) {
      calls_.add(Call{std::move(result), std::this_thread::get_id(), !*returned});
    });
    *returned = true;
  }

  // waitFor waits for n completions, or a generous deadline that only ends a hanging test.
  bool waitFor(std::size_t n) { return calls_.eventuallyHolds(n); }

  std::vector<Call> calls() const { return calls_.items(); }
  std::size_t count() const { return calls_.size(); }

 private:
  Collector<Call> calls_;
};

inline constexpr char kSecretKey[] = "AIza-secret-7f3c";

template <class Harness>
concept CompletesOnTheTestsThread = requires {
  requires Harness::kCompletesOnTheTestsThread;
};

template <class Harness>
class HttpClientContract : public ::testing::Test {
 protected:
  void SetUp() override { harness_.start(std::chrono::milliseconds(400)); }

  HttpRequest geocode(std::string address = "1 Main St") {
    return HttpRequest{harness_.url("/maps/api/geocode/json"),
                       {{"address", std::move(address)}, {"key", kSecretKey}, {"language", "en"}}};
  }

  // waitFor waits for n completions, turning the harness's loop when the completions need it.
  bool waitFor(std::size_t n) {
    if constexpr (CompletesOnTheTestsThread<Harness>) {
      return harness_.runUntil([&] { return probe_.count() >= n; });
    } else {
      return probe_.waitFor(n);
    }
  }
  // waitUntilHeld waits until the service holds n requests: each is in flight.
  bool waitUntilHeld(std::size_t n) {
    if constexpr (CompletesOnTheTestsThread<Harness>) {
      return harness_.runUntil([&] { return harness_.held() >= n; });
    } else {
      return eventually([&] { return harness_.held() >= n; });
    }
  }

  Harness harness_;
  CompletionProbe probe_;
};

TYPED_TEST_SUITE_P(HttpClientContract);

TYPED_TEST_P(HttpClientContract, AnswerRunsTheCompletionOnceOnAWorkerThread) {
  this->harness_.serve(200, R"({"results": []})");
  this->probe_.send(this->harness_.client(), this->geocode());
  ASSERT_TRUE(this->waitFor(1));
  // Completions run in order: a second call of the first would come before the sentinel's.
  this->harness_.serve(200, "sentinel");
  this->probe_.send(this->harness_.client(), this->geocode());
  ASSERT_TRUE(this->waitFor(2));
  const auto calls = this->probe_.calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_TRUE(calls[1].result.ok()) << calls[1].result.message();
  EXPECT_EQ(calls[1].result.response().body, "sentinel") << "the first completion ran twice";
  ASSERT_TRUE(calls[0].result.ok()) << calls[0].result.message();
  EXPECT_EQ(calls[0].result.statusCode(), 200);
  EXPECT_EQ(calls[0].result.response().body, R"({"results": []})");
  EXPECT_FALSE(calls[0].insideGet) << "the completion ran inside get";
  if constexpr (!CompletesOnTheTestsThread<TypeParam>) {
    EXPECT_NE(calls[0].thread, std::this_thread::get_id()) << "the completion ran inside get";
  }
}

TYPED_TEST_P(HttpClientContract, QueryValuesReachTheServiceWhole) {
  const std::string address = "Rue de l'Église 5 & 7, #2 +/ 100% 📍";
  this->harness_.serve(200, "{}");
  this->probe_.send(this->harness_.client(), this->geocode(address));
  ASSERT_TRUE(this->waitFor(1));
  const std::vector<std::pair<std::string, std::string>> expected{
      {"address", address}, {"key", kSecretKey}, {"language", "en"}};
  EXPECT_EQ(this->harness_.lastQuery(), expected);
}

TYPED_TEST_P(HttpClientContract, FailuresSayWhatFailedAndNeverShowTheQuery) {
  struct Case {
    const char* what;
    std::function<void(TypeParam&)> arrange;
    std::size_t maxBodyBytes;
    HttpFailure failure;
    int statusCode;
    std::string body;  // an answer's body is kept whatever its status
  };
  const std::vector<Case> cases{
      {"an HTTP 500", [](TypeParam& h) { h.serve(500, "{\"error\": 1}"); }, 1 << 20,
       HttpFailure::kHttpStatus, 500, "{\"error\": 1}"},
      {"an HTTP 404", [](TypeParam& h) { h.serve(404, ""); }, 1 << 20, HttpFailure::kHttpStatus,
       404, ""},
      {"a body over the cap", [](TypeParam& h) { h.serve(200, std::string(5000, 'x')); }, 1000,
       HttpFailure::kTooLarge, 0, ""},
      {"an HTTP 500 with a body over the cap",
       [](TypeParam& h) { h.serve(500, std::string(5000, 'x')); }, 1000, HttpFailure::kTooLarge, 0,
       ""},
      {"a late answer", [](TypeParam& h) { h.stall(); }, 1 << 20, HttpFailure::kTimeOut, 0, ""},
      {"nobody listening", [](TypeParam& h) { h.refuse(); }, 1 << 20, HttpFailure::kTransport, 0,
       ""},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(this->harness_);
    HttpRequest request = this->geocode();
    request.maxBodyBytes = c.maxBodyBytes;
    this->probe_.send(this->harness_.client(), std::move(request));
    ASSERT_TRUE(this->waitFor(++sent));
    const HttpResult result = this->probe_.calls().back().result;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure(), c.failure) << result.message();
    EXPECT_EQ(result.statusCode(), c.statusCode);
    EXPECT_EQ(result.body(), c.body);
    EXPECT_NE(result.message().find("/maps/api/geocode/json"), std::string::npos)
        << result.message();
    EXPECT_EQ(result.message().find(kSecretKey), std::string::npos) << result.message();
    EXPECT_EQ(result.message().find("address="), std::string::npos) << result.message();
  }
}

TYPED_TEST_P(HttpClientContract, ShuttingDownCancelsEveryRequestInFlightOnce) {
  this->harness_.hold();
  for (int i = 0; i < 3; ++i) this->probe_.send(this->harness_.client(), this->geocode());
  ASSERT_TRUE(this->waitUntilHeld(3)) << "the requests never reached the service";
  // An answered request sent after them is the sentinel: a completion the client ran on its own
  // for a held request would come before the sentinel's.
  this->harness_.serve(200, "sentinel");
  this->probe_.send(this->harness_.client(), this->geocode());
  ASSERT_TRUE(this->waitFor(1));
  auto calls = this->probe_.calls();
  ASSERT_EQ(calls.size(), 1u) << "a held request completed before the client went";
  EXPECT_EQ(calls[0].result.response().body, "sentinel");
  this->harness_.destroyClient();
  // Every completion has run by the time the client is gone.
  calls = this->probe_.calls();
  ASSERT_EQ(calls.size(), 4u);
  for (std::size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].result.failure(), HttpFailure::kCancelled) << calls[i].result.message();
  }
}

REGISTER_TYPED_TEST_SUITE_P(HttpClientContract, AnswerRunsTheCompletionOnceOnAWorkerThread,
                            QueryValuesReachTheServiceWhole,
                            FailuresSayWhatFailedAndNeverShowTheQuery,
                            ShuttingDownCancelsEveryRequestInFlightOnce);

}  // namespace kestrava::test_support
