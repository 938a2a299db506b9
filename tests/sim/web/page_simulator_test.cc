// The simulator in a page with one thread, on a page loop whose clock moves only when the test
// says: the API's answers and errors through the page's surface, the stream's events, the replay
// whose waits end later, and the geocoder stand-in answered in the page.
#include "sim/web/page_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "sim/scenario/scenario.h"
#include "sim/stand_ins/geocoder_places.h"
#include "sim/stand_ins/phone_data_set.h"
#include "sim/web/page_api.h"
#include "sim/web/page_geocoder_client.h"
#include "tests/platform/web/fake_page_event_loop.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test_support::FakePageEventLoop;

namespace fs = std::filesystem;

// turnUntil turns the loop, moving its clock on by 10 ms whenever nothing is due, until done
// holds; false once limit of the loop's time has passed.
bool turnUntil(FakePageEventLoop& loop, const std::function<bool()>& done,
               std::chrono::milliseconds limit = 30s) {
  // Counts the loop's time, not real time, and grows only when nothing was due. The default limit
  // of 30 s therefore means at most 3000 advances of 10 ms.
  std::chrono::milliseconds spent{0};
  while (!done()) {
    if (loop.runDue() > 0) continue;
    // Checked after runDue, so work that falls due exactly at the limit still runs and done is
    // asked once more before giving up.
    if (spent >= limit) return false;
    loop.advanceBy(10ms);
    spent += 10ms;
  }
  return true;
}

struct Answer {
  int status = 0;
  json body;
};

std::string fileText(const std::string& path) {
  // A file that cannot be opened yields an empty text rather than an error here, so a wrong path
  // shows up only in the caller's checks.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class PageSimulatorTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/kestrava-page-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    // Both variables are set before the simulator is created. They stay set for the process after
    // TearDown, and the next SetUp overwrites them.
    setenv("KESTRAVA_DATA_DIR", (folder_ / "settings").c_str(), 1);
    setenv("LANGUAGE", "en", 1);
    PageSimulatorOptions options;
    options.texts = makePlatformWatchTexts();
    auto created = PageSimulator::create(loop_, std::move(options));
    ASSERT_TRUE(created.ok()) << created.message();
    simulator_ = std::move(created).value();
    api_.emplace(*simulator_);
  }
  void TearDown() override {
    // The API was built on a reference to the simulator, so it goes first; the folder is removed
    // only once both are gone.
    api_.reset();
    simulator_.reset();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // call makes one request from the page's code; the answer, once it has come.
  std::optional<Answer>& call(const std::string& method, const std::string& path,
                              std::optional<std::string> body = std::nullopt) {
    // Every call gets its own slot, which stays empty until the completion fills it. The returned
    // reference lets a test hold several pending requests and look at each one later.
    answers_.emplace_back();
    auto& answer = answers_.back();
    api_->call(method, path, body, [&answer](int status, const std::string& text) {
      // Parsing with exceptions off turns a text that is not JSON into a discarded value, so the
      // test fails on its expectations instead of throwing inside the callback.
      answer = Answer{status, json::parse(text, nullptr, false)};
    });
    return answer;
  }
  Answer callAndTurn(const std::string& method, const std::string& path,
                     std::optional<std::string> body = std::nullopt) {
    auto& answer = call(method, path, std::move(body));
    EXPECT_TRUE(turnUntil(loop_, [&] { return answer.has_value(); }))
        << method << " " << path << " was never answered";
    return answer.value_or(Answer{});
  }
  bool shows(const char* pattern) {
    return snapshotMatches(json::parse(pattern), simulator_->snapshotJson());
  }
  bool turnUntilShown(const char* pattern) {
    const bool shown = turnUntil(loop_, [&] { return shows(pattern); });
    // Records the failure with the whole snapshot but does not end the test; callers that cannot
    // go on without the screen wrap the call in ASSERT_TRUE.
    EXPECT_TRUE(shown) << "waited for " << pattern << "; the watch shows\n"
                       << dumpJson(simulator_->snapshotJson(), 1);
    return shown;
  }

  static constexpr const char* kMenu =
      R"({"identifiers": ["Home", "Kestrava"], "activeScreen": {"identifier": "Kestrava"}})";

  fs::path folder_;
  FakePageEventLoop loop_;
  std::unique_ptr<PageSimulator> simulator_;
  std::optional<PageApi> api_;
  // A deque because adding at the end leaves references to existing elements valid. Completions
  // and tests keep such references across later calls, which a growing vector would break.
  std::deque<std::optional<Answer>> answers_;
};

TEST_F(PageSimulatorTest, StartsAtOnceAndATapChangesTheWatch) {
  // Launched by create, from the page's code: the home screen is there before any turn.
  EXPECT_EQ(call("GET", "/api/snapshot")->status, 200);
  EXPECT_EQ(matchView(answers_.back()->body)["identifiers"], json::array({"Home"}));
  ASSERT_TRUE(turnUntilShown(kMenu));

  // Dereferencing at once is right only for requests that are answered inside the call, since the
  // loop is not turned in between. A replay step that waits has to be held as a reference instead.
  const Answer tapped =
      *call("POST", "/api/input", R"({"type": "tapButton", "button": "menubutton3"})");
  EXPECT_EQ(tapped.status, 200) << tapped.body;
  EXPECT_EQ(matchView(tapped.body["snapshot"])["identifiers"],
            json::array({"Home", "Kestrava", "AssignedOrders"}));
  // The orders come as the in-page phone's page, on the page's loop.
  EXPECT_TRUE(turnUntilShown(
      R"({"activeScreen": {"identifier": "AssignedOrders", "busy": false, "objects": {"$contains":
           {"name": "OrderTable", "hidden": false}}}})"));
}

// The router's refusals, as the server gives them, through the page's surface.
TEST_F(PageSimulatorTest, BadRequestsGetTheServersErrors) {
  struct Case {
    const char* method;
    const char* path;
    std::optional<std::string> body;
    int status;
    const char* error;  // found in {"error": ...}
  };
  // The statuses separate the kinds of refusal: 415 when no body is sent at all, 400 when a body
  // is there but its content is not acceptable, and 409 when a well-formed request does not fit
  // the current state, such as a step with no scenario loaded.
  const Case cases[] = {
      {"POST", "/api/input", "", 400, "the body is not valid JSON"},
      {"POST", "/api/input", R"({"type": "swipe"})", 400, "\"type\" must be one of"},
      {"POST", "/api/input", std::nullopt, 415, "Content-Type: application/json"},
      {"POST", "/api/input", R"({"type": "tapButton", "button": "NoSuchButton"})", 409, ""},
      {"POST", "/api/sizes", R"({"size": "50mm"})", 400, "no watch size \"50mm\""},
      {"POST", "/api/replay", R"({"action": "step"})", 409, "no scenario is loaded"},
      {"GET", "/api/nothing", std::nullopt, 404, "no such page or endpoint: GET /api/nothing"},
  };
  for (const Case& c : cases) {
    const Answer answer = *call(c.method, c.path, c.body);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path << ": " << answer.body;
    // The answer is const, and the const operator[] of nlohmann::json requires the key to exist,
    // so its presence is asserted before it is read.
    ASSERT_TRUE(answer.body.contains("error")) << answer.body;
    EXPECT_NE(answer.body["error"].get<std::string>().find(c.error), std::string::npos)
        << answer.body;
  }
  // Neither a refused command nor the passing of requests moved the watch: the loop was never
  // turned, so it still shows only the home screen.
  EXPECT_EQ(matchView(simulator_->snapshotJson())["identifiers"], json::array({"Home"}));
}

TEST_F(PageSimulatorTest, AReplayWithWaitsIsAnsweredWhenItEnds) {
  // The scenario travels as one string under "text", whereas the tests with an inline scenario
  // send its steps as JSON under "scenario".
  const json load = json{{"text", fileText(KESTRAVA_SIM_TEST_DATA "/clock_out.json")}};
  ASSERT_EQ(call("POST", "/api/replay", load.dump())->status, 200);

  auto& run = call("POST", "/api/replay", R"({"action": "run"})");
  EXPECT_FALSE(run.has_value()) << "a run with waits cannot end inside the call";
  ASSERT_TRUE(turnUntil(loop_, [&] { return run.has_value(); }));
  EXPECT_EQ(run->status, 200) << run->body;
  EXPECT_EQ(run->body["ran"], 7);
  EXPECT_EQ(run->body["passed"], true) << run->body;
  EXPECT_EQ(run->body["finished"], true);
  // Looks at the phone's side as well, so the run is judged by its effect and not only by its own
  // report.
  EXPECT_FALSE(simulator_->standIn()->status().clockedIn);
}

TEST_F(PageSimulatorTest, AWaitEndsAtItsTimeOutOrAtAStop) {
  ASSERT_TRUE(turnUntilShown(kMenu));
  // No screen is expected to carry this identifier, which leaves the time-out and a stop as the
  // only ways for the step to end.
  const char* never =
      R"({"scenario": [{"wait": {"identifiers": ["Nowhere"]}, "timeoutMs": 5000}]})";
  ASSERT_EQ(call("POST", "/api/replay", never)->status, 200);
  auto& timedOut = call("POST", "/api/replay", R"({"action": "step"})");
  // Runs what is already due without moving the clock, so none of the 5000 ms has been used up by
  // this turn.
  loop_.runDue();
  EXPECT_FALSE(timedOut.has_value());
  // The refusal goes to the second request's own slot; the first step stays pending and still gets
  // its time-out below.
  EXPECT_EQ(call("POST", "/api/replay", R"({"action": "step"})")->status, 409)
      << "a second step while one waits";
  // The limit of 6 s is loop time: the 5000 ms wait needs about 500 advances of 10 ms out of the
  // 600 allowed, so the test costs no real waiting.
  ASSERT_TRUE(turnUntil(
      loop_, [&] { return timedOut.has_value(); }, 6s));
  // A wait that times out is a completed step with a failed result, hence 200 with "passed" false.
  // A step cut short by a stop gets 409 instead.
  EXPECT_EQ(timedOut->status, 200);
  EXPECT_EQ(timedOut->body["passed"], false);
  EXPECT_EQ(timedOut->body["error"], "timed out after 5000 ms");

  // Loading again replaces the finished replay and starts from its first step, which is why the
  // message below names step 1.
  ASSERT_EQ(call("POST", "/api/replay", never)->status, 200);
  auto& stopped = call("POST", "/api/replay", R"({"action": "step"})");
  EXPECT_EQ(call("POST", "/api/replay", R"({"action": "stop"})")->status, 200);
  // Checked without turning the loop: the waiting step must have been answered by the time the
  // stop call returns.
  ASSERT_TRUE(stopped.has_value()) << "a stop ends the waiting step";
  EXPECT_EQ(stopped->status, 409);
  EXPECT_EQ(stopped->body["error"], "the replay was stopped or replaced while step 1 ran");
  loop_.advanceBy(6s);
  loop_.runDue();  // the withdrawn wait's timer finds nothing to end
}

TEST_F(PageSimulatorTest, ASubscriberHearsTheStreamsEvents) {
  std::vector<std::pair<std::string, json>> heard;
  // The type is copied into a string because a string_view does not own its characters and the
  // list outlives the callback.
  const auto id = api_->subscribe([&](std::string_view type, const std::string& value) {
    heard.emplace_back(std::string(type), json::parse(value));
  });
  EXPECT_TRUE(heard.empty()) << "nothing inside subscribe";
  ASSERT_TRUE(turnUntilShown(kMenu));
  // Guards the indexing below, which needs both the opening event and the first snapshot.
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[0].first, "open");
  EXPECT_EQ(heard[1].first, "snapshot");
  EXPECT_TRUE(heard[1].second.contains("stack"));
  EXPECT_EQ(heard.back().first, "snapshot") << "the menu, as it was published";

  const Answer sized = *call("POST", "/api/sizes", R"({"size": "41mm"})");
  EXPECT_EQ(sized.body, json::parse(R"({"pages": 1, "size": "41mm"})"));
  // Read straight after the call with no turn of the loop, so the size event has to be delivered
  // before the request returns.
  EXPECT_EQ(heard.back().first, "size");
  EXPECT_EQ(heard.back().second["width"], 176);

  api_->unsubscribe(id);
  // Counted after unsubscribing, so an event that the back command delivered to this subscriber
  // within its call would make the list longer.
  const std::size_t before = heard.size();
  call("POST", "/api/input", R"({"type": "back"})");
  EXPECT_EQ(heard.size(), before);
}

TEST_F(PageSimulatorTest, TheGeocoderIsTheStandInOrAServiceWhoseKeyIsNeverShown) {
  EXPECT_EQ(call("GET", "/api/geocoder")->body["standIn"], true);
  // The two refusals fail for different reasons: this one has a key but an ftp address, the next
  // has an https address but no key.
  EXPECT_EQ(call("POST", "/api/geocoder", R"({"address": "ftp://maps.example.com/", "key": "k"})")
                ->status,
            400);
  EXPECT_EQ(
      call("POST", "/api/geocoder", R"({"address": "https://maps.example.com/maps/api/"})")->status,
      400);
  const Answer used =
      *call("POST", "/api/geocoder",
            R"({"address": "https://maps.example.com/maps/api/", "key": "secret-key-7"})");
  EXPECT_EQ(used.status, 200);
  // The answer reports the key only as true, meaning that one is set, and not its text.
  EXPECT_EQ(used.body, json::parse(R"({"standIn": false, "address":
                                       "https://maps.example.com/maps/api/", "key": true})"));
  // Searches the whole inspector output as text, so the key would be found under whatever field it
  // appeared.
  EXPECT_EQ(call("GET", "/api/inspector")->body.dump().find("secret-key-7"), std::string::npos);
  EXPECT_EQ(call("POST", "/api/geocoder", R"({"standIn": true})")->body["standIn"], true);
}

TEST_F(PageSimulatorTest, CommandsFromATaskOfAnotherRunnerAreUnavailable) {
  PageTaskRunner delivery("delivery", loop_);
  std::optional<CommandOutcome> outcome;
  // Other tests call the simulator directly from the test body, which counts as the page's own
  // code. Posting through a PageTaskRunner makes the same kind of command arrive from inside a
  // runner's task, and that is what gets it refused.
  delivery.post([&] { outcome = simulator_->input(GoBack{}); });
  ASSERT_TRUE(turnUntil(loop_, [&] { return outcome.has_value(); }));
  EXPECT_EQ(outcome->httpStatus(), 503);
  EXPECT_EQ(outcome->message(), "commands come from the page's own code");
}

// The geocoder stand-in in the page answers the data set's worksites as kestrava-sim's does;
// another address needs the page's own client.
TEST(PageGeocoderClient, AnswersTheStandInsAddressAndPassesOthersOn) {
  FakePageEventLoop loop;
  auto places = loadGeocoderPlaces(demoDataPath());
  auto data = loadPhoneDataSet(demoDataPath());
  ASSERT_TRUE(places.ok() && data.ok());
  // front() is used below and needs at least one place.
  ASSERT_FALSE(places->empty());
  // With no next client there is nothing to pass other addresses on to, so the third request must
  // end in a transport failure.
  PageGeocoderClient client(places.value(), data->googleApiKey,
                            std::make_shared<PageTaskRunner>("geocoder", loop), nullptr);
  const std::string base = PageGeocoderClient::kStandInAddress;
  std::vector<HttpResult> results;
  const auto get = [&](std::string url, std::string address, std::string key) {
    client.get(
        HttpRequest(std::move(url), {{"address", std::move(address)}, {"key", std::move(key)}}),
        [&](HttpResult result) { results.push_back(std::move(result)); });
  };
  get(base + "geocode/json", places->front().address, data->googleApiKey);
  get(base + "geocode/json", places->front().address, "wrong key");
  get("https://maps.example.com/maps/api/geocode/json", "anywhere", "k");
  EXPECT_TRUE(results.empty()) << "completions never run inside get";
  // The checks below index the results by request, so they rely on completions arriving in the
  // order of the three calls.
  ASSERT_TRUE(turnUntil(loop, [&] { return results.size() == 3; }));
  ASSERT_TRUE(results[0].ok());
  EXPECT_EQ(json::parse(results[0].response().body)["status"], "OK");
  // Compared with the shared answer function given the same places and keys, so the page's body
  // has to match it exactly and not merely have the right status.
  EXPECT_EQ(results[0].response().body,
            geocoderAnswerText(places.value(), data->googleApiKey, places->front().address,
                               data->googleApiKey));
  // A wrong key still produces a response whose body carries the refusal; only the request that
  // could not be sent has a failure.
  EXPECT_EQ(json::parse(results[1].response().body)["status"], "REQUEST_DENIED");
  EXPECT_EQ(results[2].failure(), HttpFailure::kTransport);
  EXPECT_EQ(results[2].message().find("anywhere"), std::string::npos) << "no query in messages";
}

// A real service gets the user's key in place of the data set's, through the page's own client.
TEST(PageGeocoderClient, AServiceGetsTheUsersKeyThroughTheNextClient) {
  class Recording final : public HttpClient {
   public:
    // Keeps the request and drops the completion without calling it, which is enough because the
    // test looks only at what was forwarded.
    void get(HttpRequest request, Completion) override { requests.push_back(std::move(request)); }
    std::vector<HttpRequest> requests;
  };
  FakePageEventLoop loop;
  auto next = std::make_shared<Recording>();
  PageGeocoderClient client({}, "data-set-key", std::make_shared<PageTaskRunner>("geocoder", loop),
                            next);
  client.useService(PageGeocoderClient::Service{"https://maps.example.com/maps/api/", "users"});
  client.get(HttpRequest("https://maps.example.com/maps/api/geocode/json",
                         {{"address", "1 Main St"}, {"key", "data-set-key"}}),
             [](HttpResult) {});
  // The loop is never turned here, so the request must reach the next client inside get itself.
  ASSERT_EQ(next->requests.size(), 1u);
  // Only the key's value changes, from "data-set-key" to "users"; the address and the order of the
  // query pairs stay as they were sent.
  EXPECT_EQ(next->requests[0].query, (std::vector<std::pair<std::string, std::string>>{
                                         {"address", "1 Main St"}, {"key", "users"}}));
}

}  // namespace
}  // namespace kestrava::sim
