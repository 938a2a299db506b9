// The simulator's HTTP API against a recording stand-in for the simulator: every bad body is
// refused with a 400 before anything reaches the watch or the phone, and open pages never starve
// the API.
#include "sim/http/sim_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/json_text.h"
#include "sim/protocol/inspector.h"
#include "sim/scenario/scenario_replay.h"
#include "tests/support/collector.h"
#include "tests/support/fake_simulator_controls.h"
#include "tests/support/raw_connection.h"
#include "text/time_zones.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The directory is fixed when the tests are built, so these tests serve the real page files.
// SimServerPage makes a directory of its own instead.
std::string staticDir() {
  return std::string(KESTRAVA_SIM_STATIC_DIR);
}

// The framing is the one header left to the caller, either Content-Length or Transfer-Encoding.
// The text ends with the blank line that closes the headers, so whatever is sent next counts as
// body.
std::string postHead(const std::string& path, const std::string& framing) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         framing + "\r\n\r\n";
}

// One piece of a chunked HTTP body: the size in hexadecimal, the data, and a line break after
// each. The nine bytes {"type": with its trailing blank go out behind a 9, and 64 KiB goes out
// behind 10000. A chunk of size 0 ends the body, which a test sends by hand.
std::string chunk(std::string_view data) {
  return fmt::format("{:x}\r\n{}\r\n", data.size(), data);
}

class SimServer : public testing::Test {
 protected:
  // Runs after the constructors, so a derived fixture sets the limits below in its constructor and
  // they are read here.
  void SetUp() override {
    ServerOptions options;
    // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
    // port in use is known only after start, from server_->port().
    options.port = 0;
    options.staticDir = staticDir();
    options.requestWorkers = workers_;
    options.maxEventStreams = maxStreams_;
    options.headerDeadline = headerDeadline_;
    options.keepAliveIdle = keepAliveIdle_;
    server_ = std::make_unique<SimulatorServer>(controls_, options);
    const Status started = server_->start();
    ASSERT_TRUE(started.ok()) << started.message();
  }
  // Some tests stop the server themselves in order to release their client threads, so stop may be
  // called a second time here.
  void TearDown() override { server_->stop(); }

  // Every call makes a new client and so a new connection. The five-second limits turn a server
  // that no longer answers into a failed result, where the test would otherwise hang.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_connection_timeout(5s);
    c.set_read_timeout(5s);
    return c;
  }

  // The result is empty when no HTTP answer arrived at all, so callers check it before they read
  // the status.
  httplib::Result post(const std::string& path, const std::string& body,
                       const std::string& type = "application/json") {
    return client().Post(path.c_str(), body, type.c_str());
  }

  // Eight workers for requests and sixteen event streams are the ordinary limits here. Tests about
  // starvation lower them, or open more pages than there are workers.
  std::size_t workers_ = 8;
  std::size_t maxStreams_ = 16;
  std::chrono::milliseconds headerDeadline_{5000};
  std::chrono::milliseconds keepAliveIdle_{5000};
  test_support::FakeSimulatorControls controls_;
  // Declared after controls_, which the server works on, so that the server is destroyed first.
  std::unique_ptr<SimulatorServer> server_;
};

struct BadBody {
  const char* name;
  const char* path;
  const char* body;
  const char* error;  // expected in the answer's "error"
};

class SimServerValidation : public SimServer, public testing::WithParamInterface<BadBody> {};

// The request goes through a real connection. A missing answer is told apart from a wrong status,
// and the list of commands shows that the bad body was stopped before the watch or the phone.
TEST_P(SimServerValidation, RefusesWith400AndReachesNothing) {
  const auto& c = GetParam();
  auto res = post(c.path, c.body);
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 400) << res->body;
  // With false as its last argument, parse does not throw on bad JSON. It returns a discarded
  // value, which the is_object check on the next line then catches.
  auto answer = json::parse(res->body, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << res->body;
  EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos) << res->body;
  EXPECT_TRUE(controls_.commands().empty());
}

// Some of these bodies are well-formed JSON and fail only on their meaning. The number in RowHuge
// is the largest unsigned 64-bit integer, so it parses but is no acceptable row. The text "42" in
// RawTextNumber is valid JSON but not a dictionary. Steps in messages are counted from 1: in
// ReplayBadStep the first step is good, and the error names step 2.
INSTANTIATE_TEST_SUITE_P(
    Table, SimServerValidation,
    testing::Values(
        BadBody{"NotJson", "/api/input", "{type: tap}", "not valid JSON"},
        BadBody{"EmptyBody", "/api/input", "", "not valid JSON"},
        BadBody{"InputNotObject", "/api/input", "[\"back\"]", "must be a JSON object"},
        BadBody{"UnknownInput", "/api/input", R"({"type": "swipe"})", "\"type\" must be one of"},
        BadBody{"ButtonMissing", "/api/input", R"({"type": "tapButton"})", "\"button\" is missing"},
        BadBody{"ButtonNotText", "/api/input", R"({"type": "tapButton", "button": 3})",
                "must be a string"},
        BadBody{"RowNegative", "/api/input", R"({"type": "tapRow", "table": "T", "row": -1})",
                "\"row\" must be a whole number"},
        BadBody{"RowFraction", "/api/input", R"({"type": "tapRow", "table": "T", "row": 1.5})",
                "\"row\" must be a whole number"},
        BadBody{"RowHuge", "/api/input",
                R"({"type": "tapRow", "table": "T", "row": 18446744073709551615})",
                "\"row\" must be a whole number"},
        BadBody{"AlertIndexText", "/api/input", R"({"type": "alertButton", "index": "0"})",
                "\"index\" must be a whole number"},
        BadBody{"NoTexts", "/api/input", R"({"type": "answerTextInput", "texts": []})",
                "non-empty array"},
        BadBody{"TextNotString", "/api/input", R"({"type": "answerTextInput", "texts": [1]})",
                "must be a string"},
        BadBody{"UnknownField", "/api/input", R"({"type": "back", "twice": true})",
                "unknown field \"twice\""},
        BadBody{"UnknownAction", "/api/phone", R"({"action": "wipe"})",
                "\"action\" must be one of"},
        BadBody{"ReachableNotBoolean", "/api/phone",
                R"({"action": "reachable", "reachable": "no"})", "true or false"},
        BadBody{"ConditionsJitterNegative", "/api/phone",
                R"({"action": "conditions", "preset": "slow", "jitterMs": -1})",
                "\"jitterMs\" must be a whole number from 0 to 60000"},
        BadBody{"PushWithoutSegment", "/api/phone", R"({"action": "push", "serviceOrderNo": "1"})",
                "\"segmentNo\" is missing"},
        BadBody{"PushBothWays", "/api/phone",
                R"({"action": "push", "payload": {"ACT": 1}, "serviceOrderNo": "1"})",
                "either \"payload\""},
        BadBody{"PushPayloadNotDictionary", "/api/phone", R"({"action": "push", "payload": [1]})",
                "expected a dictionary"},
        BadBody{"BadDelivery", "/api/phone",
                R"({"action": "push", "serviceOrderNo": "1", "segmentNo": "1", "delivery": "now"})",
                "\"delivery\" must be one of"},
        BadBody{"RawArray", "/api/phone", R"({"action": "message", "message": [1, 2]})",
                "must be a dictionary"},
        BadBody{"RawTextNumber", "/api/phone", R"({"action": "message", "text": "42"})",
                "must be a dictionary"},
        BadBody{"RawTextNotJson", "/api/phone", R"({"action": "message", "text": "{oops"})",
                "not valid JSON"},
        BadBody{"RawNull", "/api/phone", R"({"action": "message", "message": {"a": null}})",
                "/a: null"},
        BadBody{"RawBadTag", "/api/phone",
                R"({"action": "message", "message": {"d": {"$date": "yesterday"}}})", "/d/$date"},
        BadBody{"RawBothForms", "/api/phone",
                R"({"action": "message", "message": {}, "text": "{}"})", "one of the two"},
        BadBody{"RecordingAction", "/api/recording", R"({"action": "pause"})",
                "\"start\" or \"stop\""},
        BadBody{"RecordingField", "/api/recording", R"({"action": "start", "to": "x"})",
                "unknown field \"to\""},
        BadBody{"ReplayNotArray", "/api/replay", R"({"scenario": {"wait": {}}})",
                "a scenario must be a JSON array"},
        BadBody{"ReplayBadStep", "/api/replay",
                R"({"scenario": [{"input": {"type": "back"}}, {"input": {"type": "swipe"}}]})",
                "step 2: input: \"type\" must be one of"},
        BadBody{"ReplayTextNotJson", "/api/replay", R"({"text": "[{\"wait\": "})",
                "not valid JSON"},
        BadBody{"ReplayLoadAndAct", "/api/replay", R"({"scenario": [], "action": "run"})",
                "one of \"scenario\""},
        BadBody{"ReplayAction", "/api/replay", R"({"action": "rewind"})",
                "\"step\", \"run\" or \"stop\""},
        BadBody{"UnknownSize", "/api/sizes", R"({"size": "50mm"})",
                "no watch size \"50mm\": the sizes are 40mm, 41mm, 44mm, 45mm, 49mm"},
        BadBody{"SizeNotText", "/api/sizes", R"({"size": 41})", "\"size\" must be one of 40mm"},
        BadBody{"SizeField", "/api/sizes", R"({"size": "41mm", "for": "all"})",
                "unknown field \"for\""}),
    [](const testing::TestParamInfo<BadBody>& param) { return std::string(param.param.name); });

TEST_F(SimServer, RefusesPostsThatAreNotJsonAndOversizedBodies) {
  auto form = post("/api/input", "type=back", "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 415);
  auto text = post("/api/input", R"({"type": "back"})", "text/plain");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->status, 415);
  // 2 << 20 is 2097152 bytes, twice the 1 MiB that this route takes.
  auto large = post("/api/phone", std::string(2 << 20, ' '));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  // A scenario as long as the page's longest recording is read whole; a longer one is refused,
  // saying the limit.
  std::string scenario = R"({"scenario": []})";
  // Padding with blanks keeps the JSON valid and brings the body to exactly the limit. The one
  // blank added after the first answer is then all that separates the accepted body from the
  // refused one.
  scenario.resize(ApiRouter::kMaxScenarioBody, ' ');
  auto loaded = post("/api/replay", scenario);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->status, 200) << loaded->body;
  scenario.push_back(' ');
  auto refused = post("/api/replay", scenario);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
  EXPECT_NE(refused->body.find("larger than 8 MiB"), std::string::npos) << refused->body;
  // Deeply nested but well within the size limit: refused before it is built, in each form.
  const std::string nest = std::string(20000, '[') + std::string(20000, ']');
  std::string escaped;  // the same inside a JSON string
  // Only quotes need escaping, because the text holds no backslashes or control characters. The
  // result is the same nested value, now hidden inside a JSON string, where a check of the outer
  // body alone would not see its depth.
  for (const char c : R"({"a": )" + nest + "}")
    escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
  const std::pair<const char*, std::string> deepBodies[] = {
      {"/api/phone", R"({"action": "message", "message": {"a": )" + nest + "}}"},
      {"/api/phone", R"({"action": "message", "text": ")" + escaped + "\"}"},
      {"/api/phone", R"({"action": "push", "payload": {"a": )" + nest + "}}"},
      {"/api/input",
       R"({"type": "openScreen", "identifier": "WorkSite", "context": {"a": )" + nest + "}}"},
  };
  for (const auto& [path, body] : deepBodies) {
    auto deep = post(path, body);
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->status, 400) << body.substr(0, 60);
    EXPECT_NE(deep->body.find("nested deeper than 256"), std::string::npos) << deep->body;
  }
  // The accepted scenario was only loaded and not run, so the list of commands is still empty at
  // the end.
  EXPECT_TRUE(controls_.commands().empty());
}

// Three framings of a POST against the same cap: chunks without any announced length, chunks that
// stay small, and a length announced but never sent.
TEST_F(SimServer, CapsTheBodyWhateverItsFraming) {
  {
    // A chunked body past the cap: refused once the cap is passed, not taken whole.
    RawConnection c(server_->port());
    ASSERT_TRUE(c.connected());
    c.send(postHead("/api/phone", "Transfer-Encoding: chunked"));
    const std::string piece(64 * 1024, ' ');
    // At most 32 pieces of 64 KiB, 2 MiB in all, with the cap passed after the sixteenth. The loop
    // also ends when a send fails, since the server may close the connection before everything is
    // sent.
    for (int i = 0; i < 32 && c.send(chunk(piece)); ++i) {
    }
    EXPECT_EQ(c.statusLine(), "HTTP/1.1 413 Payload Too Large");
  }
  {
    // Chunked bodies within the cap are read as usual.
    RawConnection c(server_->port());
    ASSERT_TRUE(c.connected());
    // The JSON is cut in the middle, between the key and its value, so it parses only if the
    // server joins the two chunks.
    c.send(postHead("/api/input", "Transfer-Encoding: chunked") + chunk(R"({"type": )") +
           chunk(R"("back"})") + "0\r\n\r\n");
    EXPECT_EQ(c.statusLine(), "HTTP/1.1 200 OK");
  }
  {
    // An oversized length is answered from the headers, without waiting for the body.
    RawConnection c(server_->port());
    ASSERT_TRUE(c.connected());
    c.send(postHead("/api/phone", "Content-Length: 100000000"));
    // No byte of the announced body is ever sent. A server that waited for it would miss the two
    // seconds, so an answer within them comes from the headers. The connection must then close, as
    // the announced bytes will not follow.
    EXPECT_EQ(c.statusLine(2s), "HTTP/1.1 413 Payload Too Large");
    EXPECT_TRUE(c.closed(2s));
  }
  // Of the three requests only the small chunked one was accepted, so exactly one command was
  // recorded.
  EXPECT_EQ(controls_.commands().size(), 1u);
}

// Large messages are kept truncated: the API's answer and a new stream's replay stay small.
TEST_F(SimServer, InspectorAnswersStayWithinTheBudget) {
  const auto big = PlistValue(PlistDictionary::make({{"rows", std::string(100000, 'r')}}));
  // Whole, these would be 4 MB.
  for (int i = 0; i < 40; ++i) controls_.inspector().recordMessage(kPhoneToWatch, "reply", i, big);
  auto res = client().Get("/api/inspector");
  ASSERT_TRUE(res);
  // 1u << 20 is 1048576 bytes, about a quarter of what the forty messages hold in full.
  EXPECT_LT(res->body.size(), 1u << 20);
  const json lines = json::parse(res->body)["lines"];
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines.back()["id"], 39);
  EXPECT_EQ(lines.back()["bodyTruncated"], true);
  // Although the body is cut, its full length is still told: 100000 for the text plus the 11
  // characters of {"rows":""}, so 100011.
  EXPECT_EQ(lines.back()["bodyBytes"], 100000 + std::string(R"({"rows":""})").size());

  std::string replay;
  // An event stream has no end of its own, so the receiver ends it by returning false. It does so
  // once the last message has arrived, or after 16 MiB, so that a missing message cannot keep the
  // test reading. The searched text is everything received so far, since an event may be split
  // between two calls.
  client().Get("/api/events", [&](const char* data, std::size_t size) {
    replay.append(data, size);
    return replay.find("\"id\":39") == std::string::npos && replay.size() < (16u << 20);
  });
  EXPECT_NE(replay.find("\"id\":39"), std::string::npos);
  EXPECT_LT(replay.size(), 1u << 20);
}

TEST_F(SimServer, LintListsTheFindingsWithTheirLines) {
  auto empty = client().Get("/api/lint");
  ASSERT_TRUE(empty);
  // Without findings the answer still has both fields, with a count of 0 and an empty list. It is
  // compared as parsed JSON, so spacing and the order of keys do not matter.
  EXPECT_EQ(json::parse(empty->body), json::parse(R"({"count": 0, "findings": []})"));

  // The findings are attached to the message when it is recorded. Lint then reports them with the
  // seq of that inspector line, which leads from a finding back to its message.
  controls_.inspector().recordMessage(
      kPhoneToWatch, "message", std::nullopt, PlistValue(PlistDictionary::make({{"Hi", 1}})),
      json{{"findings", json::array({{{"kind", "no-rule"}, {"path", ""}}})}});
  auto res = client().Get("/api/lint");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const json found = json::parse(res->body);
  EXPECT_EQ(found["count"], 1);
  EXPECT_EQ(found["findings"][0]["kind"], "no-rule");
  EXPECT_EQ(found["findings"][0]["seq"], controls_.inspector().lastSeq());
}

struct PagePath {
  const char* path;
  const char* statusLine;
};

TEST_F(SimServer, ServesThePagesFilesAndRefusesPathsWithControlBytes) {
  // The first four paths contain percent-encoded NUL, carriage return, line feed or delete
  // characters. They become control bytes only when the server decodes the path, so the refusal
  // has to look at the decoded form. It also comes before the file lookup and the API: these are
  // 400, while an unknown file is 404.
  for (const auto& [path, statusLine] : {
           PagePath{"/index.html%00.css", "HTTP/1.1 400 Bad Request"},
           PagePath{"/app.js%0d%0aX:%20y", "HTTP/1.1 400 Bad Request"},
           PagePath{"/style.css%7f", "HTTP/1.1 400 Bad Request"},
           PagePath{"/api/snapshot%00", "HTTP/1.1 400 Bad Request"},
           PagePath{"/", "HTTP/1.1 200 OK"},
           PagePath{"/app.js", "HTTP/1.1 200 OK"},
           PagePath{"/json_patch.js", "HTTP/1.1 200 OK"},
           PagePath{"/style.css", "HTTP/1.1 200 OK"},
           PagePath{"/node_modules/x.js", "HTTP/1.1 404 Not Found"},
           PagePath{"/favicon.ico", "HTTP/1.1 404 Not Found"},
       }) {
    RawConnection c(server_->port());
    ASSERT_TRUE(c.connected());
    // Sent over a raw connection so that no client library rewrites the path on the way.
    // Connection: close asks the server to end the connection after its one answer.
    c.send(fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", path));
    EXPECT_EQ(c.statusLine(), statusLine) << path;
  }
}

TEST(SimServerPage, ServesOnlyThePagesOwnFiles) {
  // The process id in the name keeps two runs at the same time from using, and then removing, the
  // same directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("kestrava-sim-page-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const char* name : {"index.html", "app.js", "style.css", "notes.txt"}) {
    // Each file contains its own name, so a body shows which file was served. The stream is a
    // temporary that closes at the end of the statement, which puts the text on disk before the
    // server reads it.
    std::ofstream(dir / name) << name;
  }
  test_support::FakeSimulatorControls controls;
  ServerOptions options;
  options.port = 0;
  options.staticDir = dir.string();
  SimulatorServer server(controls, options);
  ASSERT_TRUE(server.start().ok());
  httplib::Client c("127.0.0.1", server.port());
  auto page = c.Get("/app.js");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "app.js");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // The file does exist in the served directory, so this 404 shows that being there is not enough.
  auto other = c.Get("/notes.txt");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  server.stop();
  std::filesystem::remove_all(dir);
}

// The page posts often: one connection carries many requests, pipelined ones too.
TEST_F(SimServer, KeepsAConnectionForManyRequests) {
  RawConnection c(server_->port());
  ASSERT_TRUE(c.connected());
  const std::string get = "GET /api/snapshot HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Three requests go out in one write, before any answer is read. The server must find where each
  // one ends and answer all three on the same connection.
  ASSERT_TRUE(c.send(get + get + get));
  EXPECT_EQ(c.readUntil("HTTP/1.1 200 OK", 3, 5s).find("Connection: close"), std::string::npos);
  // i counts the answers over the whole connection, the first three included, so the loop begins
  // at 4 and ends with the twentieth. A limit on requests per connection would appear as a
  // Connection: close header or as a failed send.
  for (std::size_t i = 4; i <= 20; ++i) {
    ASSERT_TRUE(c.send(get)) << "request " << i;
    const std::string all = c.readUntil("HTTP/1.1 200 OK", i, 5s);
    ASSERT_EQ(all.find("Connection: close"), std::string::npos) << "closed after request " << i;
  }
}

class SimServerShortDeadlines : public SimServer {
 protected:
  // Two workers and one stream make starvation easy to bring about, and 300 ms deadlines let the
  // test see slow clients sent away without a long wait.
  SimServerShortDeadlines() {
    workers_ = 2;
    maxStreams_ = 1;
    headerDeadline_ = 300ms;
    keepAliveIdle_ = 300ms;
  }
};

// Clients that send their headers a byte at a time, or nothing at all, hold no worker: the API
// answers meanwhile, and they are sent away once their time is up.
TEST_F(SimServerShortDeadlines, SlowAndIdleClientsDoNotStarveTheApi) {
  constexpr int kSlow = 12;
  // Sized in advance and never grown, so each thread can write its own element without a lock.
  // They are read only after all the threads have been joined.
  std::vector<std::string> statusLines(kSlow);
  std::vector<std::thread> slow;
  for (int i = 0; i < kSlow; ++i) {
    // i and the port are copied into the thread, because the loop variable changes while the
    // threads are starting.
    slow.emplace_back([&, i, port = server_->port()] {
      RawConnection c(port);
      // The headers stop in the middle of a line and the closing blank line never comes, so the
      // request is never complete.
      c.send("GET /api/snapshot HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
      const auto until = std::chrono::steady_clock::now() + 5s;
      // A byte now and then, well within any per-read time-out, until sent away.
      while (std::chrono::steady_clock::now() < until && c.send("x")) {
        // The wait of up to 50 ms paces the bytes and at the same time listens for an answer. Any
        // text received means that the server has answered, and the client stops sending. A
        // time-out that started anew with each byte would never expire here; only a deadline for
        // the headers as a whole does.
        if (!c.readUntil("\r\n", 1, 50ms).empty()) break;
      }
      statusLines[i] = c.statusLine(1s);
    });
  }
  RawConnection idle(server_->port());
  // Gives the clients time to connect while staying below their 300 ms, so the snapshot is asked
  // for while all of them are still being served.
  std::this_thread::sleep_for(100ms);
  auto snapshot = client().Get("/api/snapshot");
  EXPECT_TRUE(snapshot && snapshot->status == 200) << "the API did not answer beside slow clients";
  for (auto& t : slow) t.join();
  for (const auto& line : statusLines) EXPECT_EQ(line, "HTTP/1.1 408 Request Timeout");
  // This client never sent a byte, so the test asks only that its connection be closed and expects
  // no status line.
  EXPECT_TRUE(idle.closed(2s));
}

TEST_F(SimServer, RefusesHostNamesThatAreNotLoopback) {
  auto c = client();
  c.set_default_headers({{"Host", "rebound.example:8080"}});
  auto res = c.Get("/api/snapshot");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  // The host name decides, not the port: 8080 is accepted although the server listens on a port
  // chosen by the system.
  c.set_default_headers({{"Host", "localhost:8080"}});
  res = c.Get("/api/snapshot");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(SimServer, PassesGoodCommandsOnAndAnswersWithTheSnapshot) {
  auto res = post("/api/input", R"({"type": "tapRow", "table": "OrderTable", "row": 2})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body)["snapshot"]["sequence"], 4);
  // Only the next command is refused, and the answer is 409 with the reason as its error. The fake
  // records it all the same, which is why four commands are counted below and the message is
  // number 2, counting from 0.
  controls_.refuseNext();
  res = post("/api/input", R"({"type": "tapButton", "button": "Button1"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 409);
  EXPECT_EQ(json::parse(res->body)["error"], "the button is hidden");
  res = post("/api/phone", R"({"action": "message", "text": "{\"n\": 1.0}"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  res = post("/api/phone", R"({"action": "conditions", "preset": "out-of-range"})");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  const auto commands = controls_.commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[2]["message"]["n"], json::parse(R"({"$real": 1.0})"));
  // The request named only a preset. What reaches the phone is complete, with every field filled
  // in.
  EXPECT_EQ(commands[3], json::parse(R"({"action": "conditions", "preset": "out-of-range",
      "delayMs": 0, "jitterMs": 0, "unansweredPercent": 0, "outOfRange": true, "seed": 1})"));
}

// The calls follow one recording through its life: no file and nothing to stop at first, then a
// single running recording that a second start cannot replace, and a file once it has been
// stopped.
TEST_F(SimServer, RecordsOnceAtATimeAndOffersTheLastRecordingAsAFile) {
  auto res = client().Get("/api/recording/file");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(post("/api/recording", R"({"action": "stop"})")->status, 409);
  EXPECT_EQ(post("/api/recording", R"({"action": "start"})")->status, 200);
  res = post("/api/recording", R"({"action": "start"})");
  EXPECT_EQ(res->status, 409);
  EXPECT_EQ(json::parse(res->body)["error"], "a recording is already running");
  EXPECT_EQ(json::parse(client().Get("/api/recording")->body)["recording"], true);
  res = post("/api/recording", R"({"action": "stop"})");
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(json::parse(res->body)["available"], true);

  res = client().Get("/api/recording/file");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Disposition"),
            "attachment; filename=\"kestrava-session-20240315T140500Z.json\"");
  EXPECT_EQ(res->body, "[\n]\n");
}

// A request without an answer gives JSON null, and looking up a key in that gives null again.
// Comparisons on it then fail as ordinary checks, where reading through an empty result would
// crash the test.
json answerOf(const httplib::Result& res) {
  return res ? json::parse(res->body, nullptr, false) : json();
}

TEST_F(SimServer, ReplaysAScenarioStepByStepAndStopsAtAFailedWait) {
  // Nothing loaded: nothing to run.
  for (const char* action : {R"({"action": "step"})", R"({"action": "run"})"}) {
    auto res = post("/api/replay", action);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409) << action;
    EXPECT_EQ(answerOf(res)["error"], "no scenario is loaded");
  }

  // The second wait never matches the fake's one screen; the replay stops there.
  // Loaded as the file's text, as the page sends it.
  const std::string scenario = R"([
      {"input": {"type": "back"}, "comment": "close the screen"},
      {"wait": {"alert": null}},
      {"wait": {"alert": {"title": "Never"}}, "timeoutMs": 0},
      {"input": {"type": "back"}}])";
  auto res = post("/api/replay", json{{"text", scenario}}.dump());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  json state = answerOf(res);
  ASSERT_EQ(state["steps"].size(), 4u);
  EXPECT_EQ(state["steps"][0]["do"], "back");
  EXPECT_EQ(state["steps"][0]["comment"], "close the screen");
  // The position is the number of steps already passed, while "step" in a report counts from 1.
  // After the first step both are 1, and when step 3 fails the position stays at 2.
  EXPECT_EQ(state["position"], 0);

  json report = answerOf(post("/api/replay", R"({"action": "step"})"));
  EXPECT_EQ(report["step"], 1);
  EXPECT_EQ(report["passed"], true);
  EXPECT_EQ(report["snapshot"]["sequence"], 4);
  EXPECT_EQ(report["position"], 1);
  EXPECT_EQ(controls_.commands().size(), 1u);

  // The run goes on from the position reached. Step 2 passes and step 3 fails, so two steps were
  // run and the fourth was not touched. A time-out of 0 ms makes the failing wait give up at once.
  report = answerOf(post("/api/replay", R"({"action": "run"})"));
  EXPECT_EQ(report["ran"], 2);
  EXPECT_EQ(report["step"], 3);
  EXPECT_EQ(report["passed"], false);
  EXPECT_EQ(report["error"], "timed out after 0 ms");
  EXPECT_EQ(report["position"], 2);
  EXPECT_EQ(report["finished"], false);

  // After a failure the replay stays where it is. Another step is refused with a message naming
  // step 3, and the number of commands remains at the one sent by the first step.
  res = post("/api/replay", R"({"action": "step"})");
  EXPECT_EQ(res->status, 409);
  EXPECT_NE(answerOf(res)["error"].get<std::string>().find("stopped at step 3"), std::string::npos);
  EXPECT_EQ(controls_.commands().size(), 1u);  // the step after the failure never ran
  // Reading the state changes nothing, and it still tells of the failure and of the step that
  // caused it.
  state = answerOf(client().Get("/api/replay"));
  EXPECT_EQ(state["failed"], true);
  EXPECT_EQ(state["last"]["step"], 3);

  state = answerOf(post("/api/replay", R"({"action": "stop"})"));
  EXPECT_EQ(state["loaded"], false);
  EXPECT_EQ(post("/api/replay", R"({"action": "step"})")->status, 409);
}

// A long wait holds one worker: other steps are refused meanwhile, the rest of the API answers,
// and a stop unloads the replay at once.
TEST_F(SimServer, ALongWaitHoldsOneRequestAndCanBeStopped) {
  ASSERT_EQ(post("/api/replay",
                 R"({"scenario": [{"wait": {"alert": {"title": "Never"}}, "timeoutMs": 1500},
                                  {"input": {"type": "back"}}]})")
                ->status,
            200);
  // Filled by the waiting thread and read only after the join. The later check asks two things:
  // that the thread stored a result, and that the result holds an HTTP answer.
  std::optional<httplib::Result> waited;
  std::thread waiting([&] { waited.emplace(post("/api/replay", R"({"action": "step"})")); });
  // The other requests must overlap the wait, so the test polls until the server says that the
  // step is running. Without this, a step sent here could get in first and become the one that
  // waits.
  test_support::eventually([&] { return answerOf(client().Get("/api/replay"))["running"] == true; },
                           5s, 10ms);
  for (const char* action : {R"({"action": "step"})", R"({"action": "run"})"}) {
    auto res = post("/api/replay", action);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409);
    EXPECT_EQ(answerOf(res)["error"], "a step is still running");
  }
  EXPECT_EQ(client().Get("/api/snapshot")->status, 200);
  EXPECT_EQ(answerOf(post("/api/replay", R"({"action": "stop"})"))["loaded"], false);
  waiting.join();
  ASSERT_TRUE(waited && *waited);
  // The request that was waiting gets an answer of its own: a conflict that names the step it was
  // running when the replay was taken away.
  EXPECT_EQ((*waited)->status, 409);
  EXPECT_EQ(answerOf(*waited)["error"], "the replay was stopped or replaced while step 1 ran");
  // The scenario's second step is an input, so an empty list shows that it did not run after the
  // stop.
  EXPECT_TRUE(controls_.commands().empty());
}

// A stop ends the running wait at once, however long its time-out, and answers once the step has
// ended: the next replay loaded steps at once.
TEST_F(SimServer, AStopEndsTheRunningWaitAndTheNextReplayRuns) {
  ASSERT_EQ(post("/api/replay", R"({"scenario": [{"wait": {"activeScreen":
                                    {"identifier": "NoSuchScreen"}}, "timeoutMs": 600000}]})")
                ->status,
            200);
  std::optional<httplib::Result> waited;
  // The wait could last ten minutes, but the client gives up reading after five seconds, so a good
  // answer here depends on the stop ending the wait.
  std::thread waiting([&] { waited.emplace(post("/api/replay", R"({"action": "step"})")); });
  test_support::eventually([&] { return answerOf(client().Get("/api/replay"))["running"] == true; },
                           5s, 10ms);
  // These three requests follow each other with no pause. The stop must not answer before the old
  // step has ended, or the step sent last could be refused because one is still running.
  const json stopped = answerOf(post("/api/replay", R"({"action": "stop"})"));
  const auto loaded = post("/api/replay", R"({"scenario": [{"input": {"type": "back"}}]})");
  const auto next = post("/api/replay", R"({"action": "step"})");
  controls_.endWaits();  // a wait the stop left running would hold the test for ten minutes
  waiting.join();

  // The checks come after the join on purpose. A failed ASSERT returns from the test, and
  // destroying a thread that has not been joined would end the whole program.
  EXPECT_EQ(stopped["running"], false);
  ASSERT_TRUE(loaded && next);
  EXPECT_EQ(loaded->status, 200) << loaded->body;
  EXPECT_EQ(next->status, 200) << next->body;
  EXPECT_EQ(answerOf(next)["passed"], true);
  ASSERT_TRUE(waited && *waited);
  EXPECT_EQ(answerOf(*waited)["error"], "the replay was stopped or replaced while step 1 ran");
}

// The step a run claims is the step it runs, even when loads and stops come between: it is never
// one of another replay, nor one past the end of a shorter one, nor one already dropped.
TEST(ScenarioReplay, RunsTheStepItClaimedWhileOthersLoadAndStop) {
  const auto scenario = [](std::size_t steps, char mark) {
    json list = json::array();
    for (std::size_t i = 0; i < steps; ++i) {
      // Each step carries 64 copies of its scenario's letter as a comment, and this is how a
      // report can be traced back to the scenario it was taken from.
      list.push_back({{"input", {{"type", "back"}}}, {"comment", std::string(64, mark)}});
    }
    auto read = parseScenario(list);
    EXPECT_TRUE(read.ok()) << read.message();
    return read.valueOr({});
  };
  const std::vector<ScenarioStep> longer = scenario(3, 'a'), shorter = scenario(1, 'b');
  constexpr int kRounds = 20'000;
  test_support::FakeSimulatorControls controls;
  ScenarioReplay replay(controls);
  std::atomic<bool> loaded{false};
  std::thread loading([&] {
    for (int i = 0; i < kRounds; ++i) {
      replay.load(longer);
      replay.stop();
      replay.load(shorter);
    }
    loaded = true;
  });
  std::size_t ran = 0;
  std::vector<json> wrong;
  while (!loaded) {
    auto report = replay.step();
    // A refusal is no error here, since the step may fall just after a stop, when nothing is
    // loaded.
    if (!report.ok()) continue;
    ++ran;
    const std::string comment = report.value().value("comment", "");
    // The highest step number the comment allows: 3 for the longer scenario, 1 for the shorter and
    // 0 for a comment that belongs to neither. A report with the letter b and step 2 is wrong
    // because 2 > 1, and one with a damaged comment is wrong whatever its step.
    const int last = comment == std::string(64, 'a') ? 3 : comment == std::string(64, 'b') ? 1 : 0;
    if (report.value()["step"].get<int>() > last) wrong.push_back(std::move(report).value());
  }
  loading.join();
  // The message is built only when the check fails, so wrong.front() is not reached while the list
  // is empty.
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << ran << " steps run wrong, the first:\n"
                             << dumpJson(wrong.front()).substr(0, 300);
}

TEST_F(SimServer, ServesThePageWithAPolicyAgainstInlineScript) {
  auto res = client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_NE(res->body.find("<title>Kestrava Watch simulator</title>"), std::string::npos);
  // script-src 'self' lets the browser run scripts from the page's own server and blocks any
  // written into the HTML, so the page's code has to stay in its own files.
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("script-src 'self'"),
            std::string::npos);
  res = client().Get("/api/nothing");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
}

// The page draws the watch's clock in the watch's zone, which need not be the browser's.
TEST_F(SimServer, TellsThePageTheWatchsTimeZone) {
  const char* old = std::getenv("TZ");
  // The old value is copied because the text getenv points to may change or vanish with the next
  // setenv. No value is kept apart from an empty one, so a TZ that was unset is unset again
  // afterwards.
  const std::optional<std::string> previous = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("TZ", "Asia/Kolkata", 1);  // no daylight saving: the offset is always +05:30
  // The zone is reset after each change of TZ, here and again once the old value is back, so that
  // the new setting is the one in use.
  resetLocalTimeZone();
  auto res = client().Get("/api/clock");
  if (previous)
    setenv("TZ", previous->c_str(), 1);
  else
    unsetenv("TZ");
  resetLocalTimeZone();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // Five and a half hours are 5.5 * 3600 = 19800 seconds.
  EXPECT_EQ(json::parse(res->body), json::parse(R"({"timeZone": "Asia/Kolkata",
                                                   "utcOffsetSeconds": 19800})"));
}

// Pages hold their event streams open; the API must still answer with more pages open than
// cpp-httplib's default eight workers.
TEST_F(SimServer, ManyOpenPagesDoNotStarveTheApi) {
  // Twelve pages are more than the fixture's eight request workers but fewer than its sixteen
  // streams. Every page is let in, and if each one held a worker, no worker would be left for the
  // API.
  constexpr int kPages = 12;
  std::vector<std::thread> pages;
  std::atomic<int> sawSnapshot{0};
  for (int i = 0; i < kPages; ++i) {
    pages.emplace_back([&, port = server_->port()] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(30s);
      bool counted = false;
      // The receiver returns true each time, so the stream stays open until the server ends it.
      // The flag keeps a page that receives several snapshots from being counted more than once.
      c.Get("/api/events", [&](const char* data, std::size_t size) {
        if (!counted && std::string_view(data, size).find("event: snapshot") != std::string::npos) {
          counted = true;
          ++sawSnapshot;
        }
        return true;
      });
    });
  }
  test_support::eventually([&] { return server_->openEventStreams() >= kPages; }, 20s, 10ms);
  // The wait above also returns when its time runs out, so the number is checked again here, and
  // exactly.
  EXPECT_EQ(server_->openEventStreams(), static_cast<std::size_t>(kPages));

  controls_.inspector().recordLog("while pages are open");
  auto snapshot = client().Get("/api/snapshot");
  EXPECT_TRUE(snapshot && snapshot->status == 200)
      << "the API did not answer with " << kPages << " pages open";
  auto input = post("/api/input", R"({"type": "back"})");
  EXPECT_TRUE(input && input->status == 200);

  // Stopping the server ends the streams, and that is what lets the page threads return. Joining
  // them first would wait for streams that nobody closes.
  server_->stop();
  for (auto& p : pages) p.join();
  EXPECT_EQ(sawSnapshot.load(), kPages);
}

class SimServerFewStreams : public SimServer {
 protected:
  // There are more workers than streams, so a refused stream is due to the limit on streams and
  // not to a lack of workers.
  SimServerFewStreams() {
    workers_ = 4;
    maxStreams_ = 2;
  }
};

TEST_F(SimServerFewStreams, RefusesStreamsBeyondItsLimitAndKeepsAnswering) {
  std::vector<std::thread> pages;
  for (int i = 0; i < 2; ++i) {
    pages.emplace_back([port = server_->port()] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(30s);
      c.Get("/api/events", [](const char*, std::size_t) { return true; });
    });
  }
  // Both places must be taken before the third page asks, or the third could get one and the check
  // would fail by chance.
  test_support::eventually([&] { return server_->openEventStreams() >= 2; }, 20s, 10ms);
  // The refusal is an ordinary answer that comes at once. Were the stream accepted instead, this
  // call would have nothing to end it but the client's time-out.
  auto third = client().Get("/api/events");
  EXPECT_TRUE(third && third->status == 503 &&
              third->body.find("too many open event streams") != std::string::npos);
  auto res = client().Get("/api/snapshot");
  EXPECT_TRUE(res && res->status == 200);
  server_->stop();
  for (auto& p : pages) p.join();
}

// Pages that close free their streams at once: after reloading a few tabs, every page gets its
// live updates.
TEST_F(SimServerFewStreams, FreesTheStreamsOfClosedPages) {
  const std::string events = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  {
    std::vector<std::unique_ptr<RawConnection>> pages;
    for (std::size_t i = 0; i < 2; ++i) {
      pages.push_back(std::make_unique<RawConnection>(server_->port()));
      ASSERT_TRUE(pages.back()->send(events));
      // The first snapshot event shows that the stream is open and holds its place. Having sent
      // the request would not be enough to know that.
      ASSERT_NE(pages.back()->readUntil("event: snapshot", 1, 5s).find("event: snapshot"),
                std::string::npos);
    }
    // Shows that both places really are taken. Without it, the second half of the test could pass
    // on a place that was free all along.
    RawConnection refused(server_->port());
    ASSERT_TRUE(refused.send(events));
    ASSERT_EQ(refused.statusLine(), "HTTP/1.1 503 Service Unavailable");
  }  // every page closes
  // Nothing is sent to the closed pages meanwhile; the guard is well under the 10 s keep-alive
  // comment, the first write that could find them gone.
  std::string statusLine;
  // The server notices a closed connection a little later, so a new page tries every 100 ms for up
  // to five seconds. Each try has its own connection, which closes when the try ends, and the last
  // status line is kept for the check below.
  test_support::eventually(
      [&] {
        RawConnection page(server_->port());
        page.send(events);
        statusLine = page.statusLine();
        return statusLine == "HTTP/1.1 200 OK";
      },
      5s, 100ms);
  EXPECT_EQ(statusLine, "HTTP/1.1 200 OK") << "a new page was refused its stream after the "
                                              "pages holding every stream closed";
}

// A page that goes while events keep coming frees its stream at once too, and the pages told of
// a size are the live ones: a tab that reloads, or leaves, is not counted twice.
TEST_F(SimServerFewStreams, APageThatGoesWhileEventsFlowFreesItsStreamAndIsNotCounted) {
  const std::string events = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  RawConnection staying(server_->port());
  ASSERT_TRUE(staying.send(events));
  ASSERT_NE(staying.readUntil("event: snapshot", 1, 5s).find("event: snapshot"), std::string::npos);
  auto leaving = std::make_unique<RawConnection>(server_->port());
  ASSERT_TRUE(leaving->send(events));
  ASSERT_NE(leaving->readUntil("event: snapshot", 1, 5s).find("event: snapshot"),
            std::string::npos);
  // Both places are now in use, one by the page that stays and one by the page about to leave.
  ASSERT_EQ(server_->openEventStreams(), 2u);

  std::atomic<bool> flowing{true};
  // A line every 5 ms means that the server is busy writing to both streams when one of them goes.
  std::thread lines([&] {
    for (int n = 0; flowing; ++n) {
      controls_.inspector().recordLog("line " + std::to_string(n));
      std::this_thread::sleep_for(5ms);
    }
  });
  leaving.reset();  // the page goes in the middle of the flow
  test_support::eventually([&] { return server_->openEventStreams() <= 1; }, 2s, 5ms);
  EXPECT_EQ(server_->openEventStreams(), 1u) << "the stream of the page that went is still held";
  // Sent while events are still flowing, so the count is taken under load. The answer must give 1,
  // the page that stayed.
  auto sizes = post("/api/sizes", R"({"size": "41mm"})");
  // The thread is stopped and joined before the first ASSERT that follows it, because returning
  // from the test with the thread still running would end the program.
  flowing = false;
  lines.join();
  ASSERT_TRUE(sizes && sizes->status == 200);
  EXPECT_EQ(json::parse(sizes->body).value("pages", 0), 1);
  // One place is held by the page that stayed, so this new page can get in only through the place
  // that was given back.
  RawConnection next(server_->port());
  ASSERT_TRUE(next.send(events));
  EXPECT_EQ(next.statusLine(), "HTTP/1.1 200 OK") << "the freed place was not given to a new page";
}

TEST(SimServerStart, ListensOnLoopbackOnlyUnlessAllowed) {
  test_support::FakeSimulatorControls controls;
  ServerOptions options;
  options.host = "0.0.0.0";
  options.port = 0;
  options.staticDir = staticDir();
  SimulatorServer server(controls, options);
  EXPECT_NE(server.start().message().find("--allow-remote"), std::string::npos);
  EXPECT_TRUE(isLoopbackHost("127.0.0.1"));
  EXPECT_TRUE(isLoopbackHost("::1"));
  EXPECT_TRUE(isLoopbackHost("localhost"));
  EXPECT_FALSE(isLoopbackHost("192.168.1.4"));
  // The whole name has to match: beginning with localhost does not make a host local.
  EXPECT_FALSE(isLoopbackHost("localhost.evil.example"));
}

}  // namespace
}  // namespace kestrava::sim
