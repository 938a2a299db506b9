// The simulator's API without a transport: each request, good or bad, gets its status and body
// from the router alone, and a refused one reaches neither the watch nor the open pages.
#include "sim/http/api_router.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/compat/std_compat.h"
#include "core/json_text.h"
#include "sim/scenario/scenario_replay.h"
#include "tests/support/fake_simulator_controls.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;

// Two pages are open; each size shown is kept.
class TwoPages final : public OpenPages {
 public:
  // The fixed 2 is the number of pages reached, and it comes back to the caller as "pages":2 in
  // the answer to /api/sizes.
  std::size_t showSize(const json& size) override {
    shown.push_back(size);
    return 2;
  }
  std::vector<json> shown;
};

class ApiRouterTest : public testing::Test {
 protected:
  // The request goes straight into the router, with no socket or HTTP parser to clean it up first.
  // That is how a path with a NUL byte or a body one byte over the limit can be tried. The content
  // type defaults to JSON, so only tests about the type need to name it.
  ApiResponse handle(std::string method, std::string path, std::string body = "",
                     std::string type = "application/json") {
    return router_.handle(ApiRequest{.method = std::move(method),
                                     .path = std::move(path),
                                     .query = "",
                                     .contentType = std::move(type),
                                     .body = std::move(body)});
  }

  // The watch shows one fixed screen: tapping a button is refused (it is hidden), the phone runs
  // elsewhere, and asking for the phone's status fails inside the simulator.
  ApiRouterTest() {
    controls_.answerCommands([](const json& command) -> std::optional<CommandOutcome> {
      // Phone commands carry "action" and watch inputs carry "type". "action" is tested first
      // because operator[] on a const json requires the key to exist, and a phone command need not
      // have "type". The two outcomes show up in the table as different statuses: 503 for
      // unavailable and 409 for refused.
      if (command.contains("action")) {
        return CommandOutcome::unavailable("the phone runs as a separate process");
      }
      if (command["type"] == "tapButton") return CommandOutcome::refused("it is hidden");
      // No outcome of its own: the command takes the fake's ordinary course, which the table sees
      // as status 200.
      return std::nullopt;
    });
    controls_.failPhoneStatus();
  }

  // The replay and the router take the members above them in their constructors, so the order of
  // declaration matters: the controls are built first and destroyed last.
  test_support::FakeSimulatorControls controls_;
  ScenarioReplay replay_{controls_};
  TwoPages pages_;
  ApiRouter router_{controls_, replay_, pages_};
};

struct Exchange {
  const char* name;
  const char* method;
  // A std::string and not a const char*, since one row has a NUL byte inside its path and a C
  // string would end there. The body is one too, because some rows build bodies of several
  // megabytes at run time.
  std::string path;
  std::string body;
  const char* contentType;
  int status;
  const char* answer;  // found in the answer's body
};

class ApiRouterExchange : public ApiRouterTest, public testing::WithParamInterface<Exchange> {};

// Beyond the status and a fragment of the body, each row is held to the general rules: the answer
// is JSON with its charset named, errors included, and a request that was turned down left no
// trace behind.
TEST_P(ApiRouterExchange, AnswersWithTheStatusAndBodyOfTheServer) {
  const Exchange& c = GetParam();
  const ApiResponse answer = handle(c.method, c.path, c.body, c.contentType);
  EXPECT_EQ(answer.status, c.status) << answer.body;
  EXPECT_NE(answer.body.find(c.answer), std::string::npos) << answer.body;
  EXPECT_EQ(answer.contentType, "application/json; charset=utf-8");
  // The fragment check alone would pass on a broken body, so the whole body is parsed as well.
  EXPECT_TRUE(parseJsonText(answer.body).ok()) << answer.body;
  // These four statuses mean that the router itself turned the request down, so no command may
  // have been passed on. 409, 500 and 503 are left out because they can be the simulator's own
  // reply to something that did reach it.
  const bool refusedUnread =
      answer.status == 400 || answer.status == 404 || answer.status == 413 || answer.status == 415;
  if (refusedUnread) {
    EXPECT_TRUE(controls_.commands().empty()) << c.name << " reached the watch";
  }
  // Only a successful request may change the size on the open pages. Here that is wider than the
  // check above: a 409, 500 or 503 must not reach them either.
  if (answer.status != 200) {
    EXPECT_TRUE(pages_.shown.empty()) << c.name << " reached the pages";
  }
}

// A body of exactly the limit is read; one byte more is not.
std::string paddedTo(std::size_t size, std::string text) {
  // JSON allows blanks after the value, so the padded text still parses and only its length
  // changes. A size below the length of the text would cut it short instead.
  text.resize(size, ' ');
  return text;
}

// The rows also fix the order of the router's checks: POST /api/nothing with text/plain gets 415
// and not 404, so the type is looked at before the route. The body limits come in pairs, the limit
// itself passing and one byte more getting 413. In NulInPath the length 14 is the 13 characters of
// /api/snapshot plus the NUL, which the string constructor keeps only because the length is given.
// The answers are compared with their keys in alphabetical order, the order in which
// nlohmann::json writes an object.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiRouterExchange,
    testing::Values(
        Exchange{"Snapshot", "GET", "/api/snapshot", "", "", 200, R"("sequence":4)"},
        Exchange{"Input", "POST", "/api/input", R"({"type": "back"})", "application/json", 200,
                 R"({"snapshot":{"active":null,"alert":null)"},
        Exchange{"JsonWithCharset", "POST", "/api/input", R"({"type": "back"})",
                 "application/json; charset=utf-8", 200, R"("snapshot")"},
        Exchange{"BodyAtTheLimit", "POST", "/api/input",
                 paddedTo(ApiRouter::kMaxBody, R"({"type": "back"})"), "application/json", 200,
                 R"("snapshot")"},
        Exchange{"InputRefusedNow", "POST", "/api/input", R"({"type": "tapButton", "button": "B"})",
                 "application/json", 409, R"({"error":"it is hidden"})"},
        Exchange{"PhoneUnavailable", "POST", "/api/phone", R"({"action": "login"})",
                 "application/json", 503, "the phone runs as a separate process"},
        Exchange{"FailureInside", "GET", "/api/phone", "", "", 500,
                 "the simulator failed to handle the request; see its log"},
        Exchange{"ShowSize", "POST", "/api/sizes", R"({"size": "41mm"})", "application/json", 200,
                 R"({"pages":2,"size":"41mm"})"},
        Exchange{"Lint", "GET", "/api/lint", "", "", 200, R"({"count":0,"findings":[]})"},
        Exchange{"NoInspectorLines", "GET", "/api/inspector", "", "", 200, R"({"lines":[]})"},

        Exchange{"FormBody", "POST", "/api/input", "type=back", "application/x-www-form-urlencoded",
                 415, "send the body as JSON, with the header Content-Type: application/json"},
        Exchange{"NoContentType", "POST", "/api/input", R"({"type": "back"})", "", 415,
                 "Content-Type: application/json"},
        Exchange{"TextBeforeNoRoute", "POST", "/api/nothing", "{}", "text/plain", 415,
                 "Content-Type: application/json"},
        Exchange{"BodyPastTheLimit", "POST", "/api/input",
                 paddedTo(ApiRouter::kMaxBody + 1, R"({"type": "back"})"), "application/json", 413,
                 R"({"error":"the body is larger than 1 MiB (1048576 bytes), the most POST )"
                 R"(/api/input takes"})"},
        // A scenario may be as long as the page's longest recording, and only a scenario.
        Exchange{"ScenarioAtItsLimit", "POST", "/api/replay",
                 paddedTo(ApiRouter::kMaxScenarioBody, R"({"scenario": []})"), "application/json",
                 200, R"("loaded":true)"},
        Exchange{"ScenarioPastItsLimit", "POST", "/api/replay",
                 paddedTo(ApiRouter::kMaxScenarioBody + 1, R"({"scenario": []})"),
                 "application/json", 413,
                 R"({"error":"the scenario is larger than 8 MiB, the most the simulator replays )"
                 R"(from the page: replay it with kestrava-sim --script"})"},
        Exchange{"NotJson", "POST", "/api/phone", "{action: login}", "application/json", 400,
                 R"({"error":"the body is not valid JSON)"},
        Exchange{"EmptyBody", "POST", "/api/input", "", "application/json", 400,
                 "the body is not valid JSON"},
        Exchange{"UnknownInput", "POST", "/api/input", R"({"type": "swipe"})", "application/json",
                 400, R"(\"type\" must be one of)"},
        Exchange{"UnknownSize", "POST", "/api/sizes", R"({"size": "50mm"})", "application/json",
                 400, R"(no watch size \"50mm\": the sizes are 40mm, 41mm, 44mm, 45mm, 49mm)"},
        Exchange{"RecordingAction", "POST", "/api/recording", R"({"action": "pause"})",
                 "application/json", 400, R"(\"action\" must be \"start\" or \"stop\")"},
        Exchange{"ReplayLoadAndAct", "POST", "/api/replay", R"({"scenario": [], "action": "run"})",
                 "application/json", 400, R"(give one of \"scenario\", \"text\" or \"action\")"},
        Exchange{"ReplayBadStep", "POST", "/api/replay", R"({"scenario": [{"input": {}}]})",
                 "application/json", 400, "refusing the scenario"},
        Exchange{"NothingToReplay", "POST", "/api/replay", R"({"action": "step"})",
                 "application/json", 409, R"({"error":"no scenario is loaded"})"},
        Exchange{"NoRecordingYet", "GET", "/api/recording/file", "", "", 404,
                 "no recording has been stopped yet"},
        Exchange{"UnknownPath", "GET", "/api/nothing", "", "", 404,
                 R"({"error":"no such page or endpoint: GET /api/nothing"})"},
        Exchange{"GetOfAPost", "GET", "/api/input", "", "", 404,
                 "no such page or endpoint: GET /api/input"},
        Exchange{"PostOfAGet", "POST", "/api/snapshot", "{}", "application/json", 404,
                 "no such page or endpoint: POST /api/snapshot"},
        Exchange{"OtherMethod", "DELETE", "/api/replay", "", "", 404,
                 "no such page or endpoint: DELETE /api/replay"},
        Exchange{"NulInPath", "GET", std::string("/api/snapshot\0", 14), "", "", 400,
                 R"({"error":"the path holds control characters"})"},
        Exchange{"LineBreakInPath", "POST", "/api/input\r\nX: y", R"({"type": "back"})",
                 "application/json", 400, "control characters"},
        Exchange{"DeleteInPath", "GET", "/style.css\x7f", "", "", 400, "control characters"}),
    [](const testing::TestParamInfo<Exchange>& param) { return std::string(param.param.name); });

// Three good requests, but only two commands: the size goes to the pages and not to the controls.
TEST_F(ApiRouterTest, PassesGoodCommandsOnAndTellsThePagesTheSize) {
  handle("POST", "/api/input", R"({"type": "tapRow", "table": "OrderTable", "row": 2})");
  handle("POST", "/api/phone", R"({"action": "message", "text": "{\"n\": 1.0}"})");
  handle("POST", "/api/sizes", R"({"size": "41mm"})");
  ASSERT_EQ(controls_.commands().size(), 2u);
  EXPECT_EQ(controls_.commands()[0],
            json::parse(R"({"type": "tapRow", "table": "OrderTable", "row": 2})"));
  // The message was sent as text and arrives parsed. The 1.0 comes through tagged as {"$real":
  // 1.0}, which keeps a real number with a whole value apart from the integer 1.
  EXPECT_EQ(controls_.commands()[1]["message"]["n"], json::parse(R"({"$real": 1.0})"));
  // The request named only "41mm". The pages are given its width and height as well.
  EXPECT_EQ(pages_.shown,
            std::vector<json>{json::parse(R"({"name": "41mm", "width": 176, "height": 215})")});
}

// The steps depend on each other. Stopping with nothing running is a conflict, starting makes a
// recording run, and only the stop after it makes a file available.
TEST_F(ApiRouterTest, OffersTheLastRecordingAsAFileAndNeverCachesAnAnswer) {
  EXPECT_EQ(handle("POST", "/api/recording", R"({"action": "stop"})").status, 409);
  EXPECT_EQ(handle("POST", "/api/recording", R"({"action": "start"})").body,
            R"({"available":false,"recording":true})");
  EXPECT_EQ(handle("POST", "/api/recording", R"({"action": "stop"})").body,
            R"({"available":true,"recording":false})");
  const ApiResponse file = handle("GET", "/api/recording/file");
  EXPECT_EQ(file.status, 200);
  // Nothing was done between start and stop, so the file is an empty JSON array, written over two
  // lines.
  EXPECT_EQ(file.body, "[\n]\n");
  using Headers = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(file.headers,
            (Headers{{"Cache-Control", "no-store"},
                     {"Content-Disposition",
                      "attachment; filename=\"kestrava-session-20240315T140500Z.json\""}}));
  // The list is compared whole, so a refused request carries the no-store header and nothing else.
  EXPECT_EQ(handle("GET", "/api/nothing").headers, (Headers{{"Cache-Control", "no-store"}}));
}

TEST_F(ApiRouterTest, ReplaysAScenarioLoadedAsTheFilesText) {
  const std::string scenario = R"([{"input": {"type": "back"}}, {"wait": {"alert": null}}])";
  // The scenario travels as one JSON string under "text", and dump escapes the quotes inside it.
  // The answer then lists the two steps found in that text.
  ApiResponse loaded = handle("POST", "/api/replay", json{{"text", scenario}}.dump());
  ASSERT_EQ(loaded.status, 200) << loaded.body;
  EXPECT_EQ(json::parse(loaded.body)["steps"].size(), 2u);
  // A run goes on from the first step to the last unless one fails. Both steps count as run, but
  // only the input becomes a command for the watch: the wait merely looks at the snapshot, so the
  // fake has recorded one command.
  const json report = json::parse(handle("POST", "/api/replay", R"({"action": "run"})").body);
  EXPECT_EQ(report["ran"], 2);
  EXPECT_EQ(report["passed"], true);
  EXPECT_EQ(report["finished"], true);
  EXPECT_EQ(controls_.commands().size(), 1u);
  EXPECT_EQ(json::parse(handle("POST", "/api/replay", R"({"action": "stop"})").body)["loaded"],
            false);
}

// A transport that reads bodies itself asks before reading one, and hears what handle would say.
TEST(ApiRouterBeforeBody, RefusesWhatTheHeadAlreadyRefuses) {
  const ApiRequest post{"POST", "/api/phone", "", "application/json", ""};
  // A length equal to the limit passes, and only a greater one is refused.
  EXPECT_FALSE(ApiRouter::refuseBeforeBody(post, ApiRouter::kMaxBody).has_value());
  // The length is only announced and no body exists at this point, so the refusal must come from
  // the request's head alone. The body of the answer has to match bodyTooLarge, so that a client
  // reads the same words whichever check stopped it.
  const auto large = ApiRouter::refuseBeforeBody(post, std::uint64_t{100'000'000});
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->status, 413);
  EXPECT_EQ(large->body, ApiRouter::bodyTooLarge("POST", "/api/phone").body);
  // The replay's load takes a longer body than any other route.
  const ApiRequest scenario{"POST", "/api/replay", "", "application/json", ""};
  EXPECT_FALSE(ApiRouter::refuseBeforeBody(scenario, ApiRouter::kMaxScenarioBody).has_value());
  EXPECT_TRUE(ApiRouter::refuseBeforeBody(post, ApiRouter::kMaxBody + 1).has_value());

  ApiRequest text = post;
  text.contentType = "text/plain";
  // With a length of 0 only the content type can be the reason for the refusal.
  const auto refused = ApiRouter::refuseBeforeBody(text, 0);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->status, 415);
  // A GET carries no body, so the missing content type must not count against it.
  const ApiRequest get{"GET", "/api/snapshot", "", "", ""};
  EXPECT_FALSE(ApiRouter::refuseBeforeBody(get, 0).has_value());
}

}  // namespace
}  // namespace kestrava::sim
