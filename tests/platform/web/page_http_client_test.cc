// The page's HTTP client over a stand-in for the page's fetch on a loop with a manual clock: the
// HTTP client's contract, and completions in the order the answers came.
#include "platform/web/page_http_client.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/core/http/http_client_contract.h"
#include "tests/platform/web/fake_page_event_loop.h"

namespace kestrava::test_support {
namespace {

using namespace std::chrono_literals;

// Undoes percent-encoding: "%2B" gives '+', while a bare '+' stays a '+'. A '%' with fewer than
// two characters after it is copied as it stands, and std::stoi throws if no hexadecimal digit
// follows.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// FakeService answers the fetches as a service and the page's fetch would: after a
// millisecond, or at the request's time-out, or never.
class FakeService final : public PageFetch {
 public:
  enum class Mode { kServe, kStall, kHold, kRefuse };

  explicit FakeService(FakePageEventLoop& loop) : loop_(loop) {}

  // Settles the outcome from the mode, status and body of this moment. A later serve() or
  // setMode() changes the requests that follow, not one already started.
  std::uint64_t start(FetchRequest request, Done done) override {
    const std::uint64_t id = nextId_++;
    addresses_.push_back(request.address);
    done_[id] = std::move(done);
    FetchOutcome outcome;
    auto delay = 1ms;
    switch (mode_) {
      case Mode::kServe:
        outcome.status = status_;
        // A body of exactly maxBodyBytes still counts as answered; one byte more makes it too
        // large, and then no body is handed over.
        if (body_.size() > request.maxBodyBytes) {
          outcome.kind = FetchOutcome::Kind::kTooLarge;
        } else {
          outcome.kind = FetchOutcome::Kind::kAnswered;
          outcome.body = body_;
        }
        break;
      case Mode::kStall:
        outcome.kind = FetchOutcome::Kind::kTimedOut;
        outcome.detail = "no whole answer within the time-out";
        delay = request.timeout;
        break;
      case Mode::kHold:
        // Nothing is scheduled for a held request, so its entry in done_ stays until cancel()
        // removes it.
        held_.insert(id);
        return id;
      case Mode::kRefuse:
        // A page that quotes the whole address, query and all.
        outcome.kind = FetchOutcome::Kind::kFailed;
        outcome.detail = "fetch failed: " + request.address + ": connect ECONNREFUSED";
        break;
    }
    loop_.schedule(delay, [this, id, outcome = std::move(outcome)]() mutable {
      auto found = done_.find(id);
      // A cancelled request has no entry any more, so its scheduled answer comes to nothing.
      if (found == done_.end()) return;
      // Taken out of the map before the call, because the completion may start or cancel requests
      // here and so change done_ while it runs.
      Done answer = std::move(found->second);
      done_.erase(found);
      answer(std::move(outcome));
    });
    return id;
  }
  // Drops the completion without calling it, so telling the caller is left to the client.
  void cancel(std::uint64_t id) override { done_.erase(id); }

  void serve(int status, std::string body) {
    mode_ = Mode::kServe;
    status_ = status;
    body_ = std::move(body);
  }
  void setMode(Mode mode) { mode_ = mode; }
  // Splits the newest address's query into decoded pairs, in order; at least one fetch must have
  // started. For "a=1&b=2" the first pair has 3 characters and 4 are removed with its '&'; the
  // last has no '&', so std::min stops at the 3 that remain.
  std::vector<std::pair<std::string, std::string>> lastQuery() const {
    std::vector<std::pair<std::string, std::string>> query;
    const std::string& address = addresses_.back();
    std::string_view rest = std::string_view(address).substr(address.find('?') + 1);
    while (!rest.empty()) {
      const std::string_view pair = rest.substr(0, rest.find('&'));
      rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
      const auto equals = pair.find('=');
      query.emplace_back(std::string(pair.substr(0, equals)),
                         percentDecoded(pair.substr(equals + 1)));
    }
    return query;
  }
  std::size_t waiting() const { return done_.size(); }
  std::size_t held() const {
    std::size_t n = 0;
    // held_ keeps the ids of cancelled requests too, so a request counts while it still has an
    // entry in done_.
    for (const std::uint64_t id : held_) n += done_.count(id);
    return n;
  }

 private:
  FakePageEventLoop& loop_;
  Mode mode_ = Mode::kServe;
  int status_ = 200;
  std::string body_;
  std::uint64_t nextId_ = 1;
  std::vector<std::string> addresses_;
  std::map<std::uint64_t, Done> done_;
  std::set<std::uint64_t> held_;
};

struct PageHarness {
  // Completions run inside runUntil, which turns the loop on the thread that called it.
  static constexpr bool kCompletesOnTheTestsThread = true;

  void start(std::chrono::milliseconds totalTimeout) {
    client_ = makePageHttpClient(loop_, service_, {totalTimeout});
  }
  HttpClient& client() { return *client_; }
  void destroyClient() { client_.reset(); }
  std::string url(std::string_view path) { return "http://127.0.0.1:8/" + std::string(path); }
  void serve(int status, std::string body) { service_->serve(status, std::move(body)); }
  void stall() { service_->setMode(FakeService::Mode::kStall); }
  void hold() { service_->setMode(FakeService::Mode::kHold); }
  std::size_t held() { return service_->held(); }
  void refuse() { service_->setMode(FakeService::Mode::kRefuse); }
  std::vector<std::pair<std::string, std::string>> lastQuery() { return service_->lastQuery(); }
  bool runUntil(const std::function<bool()>& done) {
    // The clock moves 1 ms when a turn found nothing to call, so work due now goes first. The turn
    // limit ends a wait that would never be met, after at most 100 seconds of manual time.
    for (int turn = 0; turn < 100'000 && !done(); ++turn) {
      if (loop_.runDue() == 0) loop_.advanceBy(1ms);
    }
    return done();
  }

  // Declared first because service_ is built with a reference to it, and so destroyed last, after
  // the client and the service.
  FakePageEventLoop loop_;
  std::shared_ptr<FakeService> service_ = std::make_shared<FakeService>(loop_);
  std::shared_ptr<HttpClient> client_;
};

INSTANTIATE_TYPED_TEST_SUITE_P(PageFetch, HttpClientContract, ::testing::Types<PageHarness>);

TEST(PageHttpClient, EncodesEveryByteButTheUnreservedOnes) {
  // The encoding works on UTF-8 bytes: "ü" becomes two escapes and the pin four. A space becomes
  // %20, not '+', and a literal '%' becomes %25.
  EXPECT_EQ(percentEncoded("Bay 3 & 4, Zürich #7 +/100% 📍"),
            "Bay%203%20%26%204%2C%20Z%C3%BCrich%20%237%20%2B%2F100%25%20%F0%9F%93%8D");
  EXPECT_EQ(percentEncoded("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percentEncoded(""), "");
}

TEST(PageHttpClient, DestroyedInItsOwnCompletionStillCancelsTheRestOnce) {
  PageHarness h;
  h.start(400ms);
  h.hold();
  CompletionProbe probe;
  for (int i = 0; i < 2; ++i) probe.send(h.client(), HttpRequest{h.url("/held")});
  // The two requests above were started under kHold and stay held; the next one is answered.
  h.serve(200, "{}");
  h.client().get(HttpRequest{h.url("/answered")}, [&](HttpResult result) {
    EXPECT_TRUE(result.ok());
    // Destroys the client while its own completion is still on the stack, with two requests
    // outstanding.
    h.destroyClient();
  });
  ASSERT_TRUE(h.runUntil([&] { return probe.count() == 2; }));
  for (const auto& call : probe.calls()) {
    EXPECT_EQ(call.result.failure(), HttpFailure::kCancelled) << call.result.message();
  }
  EXPECT_EQ(h.service_->waiting(), 0u) << "a cancelled request was left in the page's fetch";
  // The condition never holds, so the loop runs its full number of turns, far past the 400 ms
  // time-out, and a second completion would show up in the count.
  h.runUntil([] { return false; });
  EXPECT_EQ(probe.count(), 2u);
}

}  // namespace
}  // namespace kestrava::test_support
