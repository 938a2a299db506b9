// The simulator end to end: the extension launched on the headless host with the phone stand-in,
// scenarios replayed to their expected screens, a recorded session replayed to the same screens,
// and the watch against a separate kestrava-phone process.
#include "sim/simulator/simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "core/compat/std_compat.h"
#include "core/http/geocoding_address.h"
#include "core/json_text.h"
#include "core/main_queue.h"
#include "core/phone_session/in_process_session.h"
#include "sim/protocol/lint_run.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/scenario_replay.h"
#include "tests/support/collector.h"

extern char** environ;

namespace kestrava::sim {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

namespace fs = std::filesystem;

// A fresh folder for the settings the watch writes, and a fixed language.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/kestrava-sim-test-XXXXXX";
    path_ = mkdtemp(pattern);
    setenv("KESTRAVA_DATA_DIR", (path_ / "settings").c_str(), 1);
    setenv("LANGUAGE", "en", 1);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::unique_ptr<Simulator> startSimulator(SimulatorOptions options) {
  options.echoLog = false;
  auto created = Simulator::create(options);
  EXPECT_TRUE(created.ok()) << created.message();
  if (!created.ok()) return nullptr;
  std::unique_ptr<Simulator> simulator = std::move(created).value();
  simulator->startLoopThread();
  const Status launched = simulator->waitUntilLaunched(20s);
  EXPECT_TRUE(launched.ok()) << launched.message();
  return simulator;
}

json waitFor(Simulator& simulator, const char* pattern) {
  auto found = simulator.waitForSnapshot(
      [p = json::parse(pattern)](const json& s) { return snapshotMatches(p, s); }, 20s,
      simulator.snapshotJson().value("sequence", std::uint64_t{0}), {});
  EXPECT_TRUE(found) << "waited for " << pattern << "; the watch shows\n"
                     << dumpJson(simulator.snapshotJson(), 1);
  return found.value_or(json());
}

std::vector<std::string> identifiers(const json& snapshot) {
  return matchView(snapshot)["identifiers"].get<std::vector<std::string>>();
}

// waitForLog waits until the inspector holds a log line with text in it.
bool waitForLog(Inspector& inspector, const std::string& text) {
  return test_support::eventually(
      [&] {
        for (const auto& line : inspector.lines()) {
          if (line.value("kind", "") == "log" &&
              line.value("text", "").find(text) != std::string::npos)
            return true;
        }
        return false;
      },
      20s, 20ms);
}
bool waitForLog(Simulator& simulator, const std::string& text) {
  return waitForLog(simulator.inspector(), text);
}

// Each run is named: every snapshot it gives, published or answered, carries its id, and the next
// run (a restarted simulator) another, which is how a page sees the restart.
TEST(Simulator, NamesEachRunInEverySnapshotItGives) {
  std::string firstRun;
  for (int run = 0; run < 2; ++run) {
    auto simulator = startSimulator({});
    ASSERT_TRUE(simulator);
    const json published = waitFor(*simulator, R"({"activeScreen": {"identifier": "Kestrava"}})");
    ASSERT_TRUE(published.contains("run") && published["run"].is_string()) << published.dump();
    const std::string id = published["run"];
    EXPECT_FALSE(id.empty());
    const CommandOutcome answered = simulator->startRecording();
    ASSERT_TRUE(answered.ok()) << answered.message();
    EXPECT_EQ(answered.snapshot().value("run", ""), id);
    const CommandOutcome set = simulator->applySettings(WatchSettings{.increaseContrast = false});
    ASSERT_TRUE(set.ok()) << set.message();
    EXPECT_EQ(set.snapshot().value("run", ""), id) << "the settings' answer names the run too";
    EXPECT_EQ(simulator->snapshotJson().value("run", ""), id);
    if (run == 0)
      firstRun = id;
    else
      EXPECT_NE(id, firstRun);
    simulator->shutDown();
  }
}

// A main loop stuck past the shut-down's wait: the tear-down it never took is withdrawn, and does
// not run later on a simulator that is gone.
TEST(Simulator, ATearDownTheLoopNeverTookIsWithdrawn) {
  TempFolder folder;
  SimulatorOptions options;
  options.shutDownTimeout = 100ms;
  auto simulator = startSimulator(options);
  ASSERT_TRUE(simulator);
  std::promise<void> release;
  std::promise<void> blocked;
  postToMain([gate = release.get_future().share(), &blocked] {
    blocked.set_value();
    gate.wait();
  });
  blocked.get_future().wait();
  // The withdrawal is the sentinel: only then is the loop let go, to find the tear-down gone. The
  // simulator, inspector and all, lives until the loop has ended.
  Inspector& inspector = simulator->inspector();
  std::thread releaser([&] {
    EXPECT_TRUE(waitForLog(inspector, "did not take the tear-down")) << "nothing was withdrawn";
    release.set_value();
  });
  simulator.reset();  // withdraws the tear-down after 100 ms, then waits for the loop to end
  releaser.join();
}

TEST(Simulator, ReplaysAScenarioFileToItsExpectedScreens) {
  TempFolder folder;
  auto steps = loadScenario(KESTRAVA_SIM_TEST_DATA "/clock_out.json");
  ASSERT_TRUE(steps.ok()) << steps.message();
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  std::ostringstream out, err;
  EXPECT_TRUE(runScenario(*simulator, steps.value(), out, err)) << err.str();

  // One printed snapshot per step, the last one the menu offering to clock in.
  std::istringstream lines(out.str());
  std::string line, last;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    last = line;
  }
  EXPECT_EQ(count, static_cast<int>(steps->size()));
  const json final = json::parse(last)["snapshot"];
  EXPECT_EQ(identifiers(final), (std::vector<std::string>{"Home", "Kestrava"}));
  EXPECT_TRUE(snapshotMatches(
      json::parse(R"({"activeScreen": {"objects": {"$contains": {"name": "menubutton1",
                    "title": "Clock In"}}}})"),
      final));
  EXPECT_FALSE(simulator->standIn()->status().clockedIn);
  simulator->shutDown();
}

// The scenarios of the documentation walk the order screens and the segment notes; each replays
// on a fresh watch.
class DocumentedScenario : public ::testing::TestWithParam<const char*> {};

TEST_P(DocumentedScenario, ReplaysToItsLastStep) {
  TempFolder folder;
  auto steps = loadScenario(std::string(KESTRAVA_DOCS_SCENARIOS "/") + GetParam());
  ASSERT_TRUE(steps.ok()) << steps.message();
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  std::ostringstream out, err;
  EXPECT_TRUE(runScenario(*simulator, steps.value(), out, err)) << err.str();
  simulator->shutDown();
}

INSTANTIATE_TEST_SUITE_P(Docs, DocumentedScenario,
                         ::testing::Values("orders_paging.json", "orders_accept.json",
                                           "orders_start.json", "segment_text_offline_push.json"));

// trafficDocument is the phone's side of the inspector's lines as a traffic document of the
// protocol schema (docs/protocol.schema.json): its messages and contexts, and each reply with the
// request it answers.
json trafficDocument(const std::vector<json>& lines) {
  json messages = json::array();
  json replies = json::array();
  std::map<std::uint64_t, json> requests;
  for (const json& line : lines) {
    if (line.value("kind", "") != "message") continue;
    EXPECT_FALSE(line.value("bodyTruncated", false)) << "a body too long to validate: " << line;
    const std::string type = line.value("type", "");
    if (type == "request") {
      requests[line.at("id").get<std::uint64_t>()] = line.at("body");
    } else if (type == "reply") {
      const auto request = requests.find(line.at("id").get<std::uint64_t>());
      EXPECT_NE(request, requests.end()) << "a reply to a request not kept: " << line;
      if (request != requests.end()) {
        replies.push_back({{"request", request->second}, {"reply", line.at("body")}});
      }
    } else if ((type == "message" || type == "context") &&
               line.value("direction", "") == kPhoneToWatch) {
      messages.push_back(line.at("body"));
    }
  }
  return {{"messages", std::move(messages)}, {"replies", std::move(replies)}};
}

// validateWithSchema runs the schema's validator (python3-jsonschema) on a traffic document and
// returns what it says, empty when the traffic is valid.
std::string validateWithSchema(const json& traffic, const fs::path& folder) {
  const fs::path input = folder / "traffic.json";
  const fs::path output = folder / "validator.txt";
  std::ofstream(input) << traffic.dump();
  std::string python = KESTRAVA_PYTHON3, script = KESTRAVA_PROTOCOL_VALIDATOR,
              schema = KESTRAVA_PROTOCOL_SCHEMA, inputPath = input.string();
  char* argv[] = {python.data(), script.data(), schema.data(), inputPath.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return python + " could not be started";
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::ostringstream said;
  said << std::ifstream(output).rdbuf();
  return said.str().empty() ? "the validator failed without a word" : said.str();
}

// The benchmark report's memory session plays docs/scenarios/memory_round.json round after round
// in one simulator, loaded and run as the page's replay does: each round ends where the next
// begins.
TEST(Simulator, TheMemoryRoundReplaysRoundAfterRound) {
  TempFolder folder;
  auto steps = loadScenario(KESTRAVA_DOCS_SCENARIOS "/memory_round.json");
  ASSERT_TRUE(steps.ok()) << steps.message();
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  ScenarioReplay replay(*simulator);
  for (int round = 1; round <= 3; ++round) {
    replay.load(steps.value());
    auto report = replay.run();
    ASSERT_TRUE(report.ok()) << "round " << round << ": " << report.message();
    EXPECT_EQ(report.value()["passed"], true)
        << "round " << round << ": " << dumpJson(report.value(), 1);
    EXPECT_EQ(report.value()["ran"], steps->size()) << "round " << round;
  }
  simulator->shutDown();
}

// The demo phone speaks the protocol as the watch reads it: the documented scenarios and a tour of
// the operator's actions (meal, clocking, pushes, notes, restart, reset, log out and in) leave the
// protocol checker with nothing to say, and the whole traffic validates against the protocol's
// JSON Schema.
class DemoTraffic : public ::testing::TestWithParam<std::string> {};

TEST_P(DemoTraffic, LeavesTheProtocolCheckerSilent) {
  TempFolder folder;
  auto steps = loadScenario(GetParam());
  ASSERT_TRUE(steps.ok()) << steps.message();
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  std::ostringstream out, err;
  const LintOutcome outcome = lintSession(*simulator, steps.value(), out, err);
  EXPECT_TRUE(outcome.ran) << err.str();
  EXPECT_EQ(outcome.exitStatus(), outcome.ran ? 0 : 3) << out.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_GT(simulator->inspector().lastSeq(), 10u) << "the session had traffic to check";
  const std::vector<json> lines = simulator->inspector().lines();
  simulator->shutDown();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().value("seq", 0), 1) << "every line kept, the launch's included";
  const json traffic = trafficDocument(lines);
  EXPECT_GT(traffic["messages"].size(), 0u);
  EXPECT_GT(traffic["replies"].size(), 0u);
  EXPECT_EQ(validateWithSchema(traffic, folder.path()), "");
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoTraffic,
                         ::testing::Values(KESTRAVA_DOCS_SCENARIOS "/orders_paging.json",
                                           KESTRAVA_DOCS_SCENARIOS "/orders_accept.json",
                                           KESTRAVA_DOCS_SCENARIOS "/orders_start.json",
                                           KESTRAVA_DOCS_SCENARIOS
                                           "/segment_text_offline_push.json",
                                           KESTRAVA_SIM_TEST_DATA "/phone_tour.json"),
                         [](const auto& param) {
                           std::string name = std::filesystem::path(param.param).stem().string();
                           std::erase(name, '_');
                           return name;
                         });

// --lint-only's outcome: findings listed by line and path with status 1; a failed step is 3.
TEST(Simulator, ALintRunListsFindingsAndSaysHowItEnded) {
  TempFolder folder;
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  auto steps = parseScenario(json::parse(R"([
    {"wait": {"activeScreen": {"identifier": "Kestrava"}}, "timeoutMs": 20000},
    {"phone": {"action": "message", "message": {"Method": "reboot"}}}
  ])"));
  ASSERT_TRUE(steps.ok()) << steps.message();
  std::ostringstream out, err;
  const LintOutcome found = lintSession(*simulator, steps.value(), out, err);
  EXPECT_EQ(found.exitStatus(), 1) << err.str();
  EXPECT_NE(out.str().find("(phone-to-watch message) command message: /Method: \"reboot\""),
            std::string::npos)
      << out.str();
  EXPECT_NE(err.str().find("found 1 finding"), std::string::npos) << err.str();

  auto failing = parseScenario(
      json::parse(R"([{"wait": {"activeScreen": {"identifier": "WorkSite"}}, "timeoutMs": 100}])"));
  ASSERT_TRUE(failing.ok());
  std::ostringstream out2, err2;
  EXPECT_EQ(lintSession(*simulator, failing.value(), out2, err2).exitStatus(), 3);
  simulator->shutDown();
}

// A lint run that could not check the session says so with status 3: a phone that never answers
// the watch's handshake, and one that cannot be reached.
TEST(Simulator, ALintRunWithoutTheHandshakeAnsweredIsNotASuccess) {
  struct Case {
    const char* name;
    bool reachable;
    const char* said;
  };
  for (const Case& c : {Case{"silent", true, "did not answer the watch's \"GetConfig\" request"},
                        Case{"unreachable", false, "is not reachable"}}) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    auto session = std::make_shared<InProcessSession>(std::chrono::milliseconds(300));
    session->phone()->setReachable(c.reachable);  // no request handler: requests are held
    SimulatorOptions options;
    options.session = session;
    auto simulator = startSimulator(options);
    ASSERT_TRUE(simulator);
    std::ostringstream out, err;
    LintOptions quick;
    quick.quiet = std::chrono::milliseconds(50);
    const LintOutcome outcome = lintSession(*simulator, {}, out, err, quick);
    EXPECT_EQ(outcome.exitStatus(), 3) << err.str();
    EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
    simulator->shutDown();
  }
}

// A lint run ends only once every message received has been checked, however long the check.
TEST(Simulator, ALintRunWaitsForTheCheckOfEveryMessageReceived) {
  TempFolder folder;
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  waitFor(*simulator, R"({"activeScreen": {"identifier": "Kestrava"}})");
  auto orders = PlistArray::makeEditable();
  for (int i = 0; i < 20'000; ++i) orders->append(PlistValue(std::int64_t{1}));
  // Received: the watch's delivery thread has it, being checked or checked and logged.
  const auto phoneMessages = [&] {
    std::size_t count = 0;
    for (const json& line : simulator->inspector().lines()) {
      count += line["kind"] == "message" && line["direction"] == kPhoneToWatch &&
               line["type"] == "message";
    }
    return count;
  };
  const std::size_t before = phoneMessages();
  ASSERT_EQ(
      simulator->phoneAction(PhoneRawMessage{PlistDictionary::make({{"Orders", orders}})}).kind(),
      CommandOutcome::Kind::kDone);
  test_support::eventually(
      [&] { return simulator->inspector().checking() != 0 || phoneMessages() != before; }, 20s);
  std::ostringstream out, err;
  LintOptions quick;
  quick.quiet = std::chrono::milliseconds(1);
  const LintOutcome outcome = lintSession(*simulator, {}, out, err, quick);
  EXPECT_EQ(outcome.exitStatus(), 1) << err.str();
  EXPECT_GT(outcome.findings, 0u);
  simulator->shutDown();
}

// A push picked from the system notification returns to the home screen and opens the order
// at once; the home screen alone shows only for a moment, and a wait for it still sees it.
TEST(Simulator, WaitsSeeScreensShownOnlyBriefly) {
  TempFolder folder;
  auto steps = parseScenario(json::parse(R"([
    {"wait": {"activeScreen": {"identifier": "Kestrava"}}, "timeoutMs": 20000},
    {"phone": {"action": "push", "kind": "allocation", "serviceOrderNo": "4710269",
               "segmentNo": "1", "delivery": "action"}},
    {"wait": {"identifiers": ["Home", "AssignedOrderDetails"]}},
    {"wait": {"identifiers": ["Home"]}, "timeoutMs": 500}
  ])"));
  ASSERT_TRUE(steps.ok()) << steps.message();
  // The last wait looks back only to the end of the step before it, so it must fail...
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  std::ostringstream out, err;
  EXPECT_FALSE(runScenario(*simulator, steps.value(), out, err));
  EXPECT_NE(err.str().find("step 4"), std::string::npos) << err.str();
  simulator->shutDown();
  simulator.reset();

  // ...while in the right order both waits pass, however quickly the details opened.
  std::swap((steps.value())[2], (steps.value())[3]);
  auto again = startSimulator({});
  ASSERT_TRUE(again);
  std::ostringstream out2, err2;
  EXPECT_TRUE(runScenario(*again, steps.value(), out2, err2)) << err2.str();
  again->shutDown();
}

TEST(Simulator, StopsAtAWaitThatTimesOutAndSaysWhatTheWatchShows) {
  TempFolder folder;
  auto steps = parseScenario(json::parse(
      R"([{"wait": {"activeScreen": {"identifier": "WorkSite"}}, "timeoutMs": 200},
          {"input": {"type": "back"}}])"));
  ASSERT_TRUE(steps.ok());
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  waitFor(*simulator, R"({"activeScreen": {"identifier": "Kestrava"}})");
  std::ostringstream out, err;
  EXPECT_FALSE(runScenario(*simulator, steps.value(), out, err));
  EXPECT_NE(err.str().find("step 1"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("\"Kestrava\""), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");
  // The back step never ran.
  EXPECT_EQ(identifiers(simulator->snapshotJson()), (std::vector<std::string>{"Home", "Kestrava"}));
  simulator->shutDown();
}

// A stop ends a wait at once, long before its time-out: asked before the wait began or while it
// waits. (A wait that went on fails the guard, then ends at its time-out.)
TEST(Simulator, AStopEndsAWaitAtOnce) {
  TempFolder folder;
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  auto steps = parseScenario(json::parse(
      R"([{"wait": {"activeScreen": {"identifier": "NoSuchScreen"}}, "timeoutMs": 120000}])"));
  ASSERT_TRUE(steps.ok());
  compat::stop_source before;
  before.request_stop();
  auto step = std::async(std::launch::async, [&] {
    std::uint64_t since = 0;
    return runStep(*simulator, steps.value()[0], since, before.get_token());
  });
  ASSERT_EQ(step.wait_for(30s), std::future_status::ready) << "a wait began after a stop";
  const StepOutcome stopped = step.get();
  EXPECT_FALSE(stopped.passed);
  EXPECT_FALSE(stopped.timedOut);
  EXPECT_EQ(stopped.failure, "stopped while waiting");

  compat::stop_source during;
  std::promise<void> looked;
  std::atomic<bool> first{true};
  auto waiting = std::async(std::launch::async, [&] {
    return simulator->waitForSnapshot(
        [&](const json&) {
          if (first.exchange(false)) looked.set_value();
          return false;
        },
        120s, 0, during.get_token());
  });
  ASSERT_EQ(looked.get_future().wait_for(30s), std::future_status::ready);
  during.request_stop();
  ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready) << "the wait went on after a stop";
  EXPECT_FALSE(waiting.get().has_value());
  simulator->shutDown();
}

TEST(Simulator, RefusesInputsTheWatchDoesNotAllowAndChangesNothing) {
  TempFolder folder;
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  // Settled: the menu in view and the started task listed on the home screen beneath, which is
  // no longer busy. The started task's reply and its listing arrive apart, and each clears the
  // busy indicator in a task of its own queued after it, so the menu and the row can be shown
  // while the home screen is still busy for a moment.
  json before = waitFor(*simulator, R"({"activeScreen": {"identifier": "Kestrava"},
      "stack": [{"busy": false,
                 "objects": {"$contains": {"name": "orderTable", "rows": [{}]}}}, {}]})");
  for (const WatchInput& input :
       std::vector<WatchInput>{TapButton{"NoSuchButton"}, TapRow{"NoSuchTable", 0},
                               TapAlertButton{0}, AnswerTextInput{{"words"}}, CancelTextInput{}}) {
    const auto outcome = simulator->input(input);
    EXPECT_EQ(outcome.kind(), CommandOutcome::Kind::kRefused) << describe(input);
    EXPECT_FALSE(outcome.message().empty());
  }
  const auto push = simulator->phoneAction(
      PhonePush{PushKind::kAllocation, PushDelivery::kRunning, "nope", "9", {}, {}});
  EXPECT_EQ(push.kind(), CommandOutcome::Kind::kRefused);
  json after = simulator->snapshotJson();
  before.erase("sequence");
  after.erase("sequence");
  EXPECT_EQ(after, before);
  simulator->shutDown();
}

// The link's conditions from a scenario: the list stays busy while its page is delayed, and the
// inspector marks that request delayed and the next one, under a link that answers none, never
// answered; the phone panel reads the conditions in force.
TEST(Simulator, ALinkScenarioShowsTheBusyListAndTheInspectorMarksItsRequests) {
  TempFolder folder;
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  auto steps = parseScenario(json::parse(R"([
    {"wait": {"activeScreen": {"identifier": "Kestrava"}}, "timeoutMs": 20000},
    {"phone": {"action": "conditions", "delayMs": 200}},
    {"input": {"type": "tapButton", "button": "menubutton3"}},
    {"wait": {"activeScreen": {"identifier": "AssignedOrders", "busy": true}}},
    {"wait": {"activeScreen": {"identifier": "AssignedOrders", "busy": false,
              "objects": {"$contains": {"name": "NextButton", "hidden": false,
                                        "enabled": true}}}}},
    {"phone": {"action": "conditions", "preset": "flaky", "unansweredPercent": 100}},
    {"input": {"type": "tapButton", "button": "NextButton"}},
    {"wait": {"activeScreen": {"identifier": "AssignedOrders", "busy": true}}}
  ])"));
  ASSERT_TRUE(steps.ok()) << steps.message();
  std::ostringstream out, err;
  ASSERT_TRUE(runScenario(*simulator, steps.value(), out, err)) << err.str();

  const json phone = simulator->phoneJson();
  EXPECT_EQ(phone["conditions"]["preset"], "custom");
  EXPECT_EQ(phone["conditions"]["unansweredPercent"], 100);
  EXPECT_EQ(phone["conditions"]["text"],
            "custom: answers after 500-1500 ms, 100 % never answered (seed 1)");

  // The page requests, in order, and what the link did to each. The list shows busy as the watch
  // sends; the phone marks the request when it gets it, a moment later.
  std::vector<std::uint64_t> pages;
  std::map<std::uint64_t, json> marks;
  const auto collect = [&] {
    pages.clear();
    marks.clear();
    for (const json& line : simulator->inspector().lines()) {
      if (line["kind"] == "message" && line["type"] == "request" &&
          line["body"].value("ServiceCall", "") == "GetServiceOrders") {
        pages.push_back(line["id"]);
      } else if (line["kind"] == "link") {
        marks[line.value("id", std::uint64_t{0})] = line;
      }
    }
  };
  test_support::eventually(
      [&] {
        collect();
        return marks.size() >= 2;
      },
      20s, 5ms);
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(marks.size(), 2u) << "only the page requests met the conditions";
  EXPECT_EQ(marks[pages[0]]["condition"], "delayed");
  EXPECT_EQ(marks[pages[0]]["delayMs"], 200);
  EXPECT_EQ(marks[pages[1]]["condition"], "unanswered");
  EXPECT_FALSE(marks[pages[1]].contains("delayMs"));
  simulator->shutDown();
}

// From the menu: clocking out asked and declined, then the phone's internet off and on again.
void declineClockOutAndToggleTheInternet(Simulator& simulator) {
  ASSERT_TRUE(simulator.input(TapButton{"menubutton1"}).ok());
  waitFor(simulator, R"({"alert": {"buttons": ["Yes", "No"]}})");
  ASSERT_TRUE(simulator.input(TapAlertButton{1}).ok());
  waitFor(simulator, R"({"alert": null, "activeScreen": {"identifier": "Kestrava"}})");
  ASSERT_TRUE(simulator.phoneAction(PhoneInternet{}).ok());
  ASSERT_TRUE(simulator.phoneAction(PhoneInternet{}).ok());
}

TEST(Simulator, ARecordedSessionReplaysToTheSameScreens) {
  TempFolder folder;
  const std::string recording = (folder.path() / "session.json").string();
  json finalScreens;
  {
    SimulatorOptions options;
    options.recordPath = recording;
    auto simulator = startSimulator(options);
    ASSERT_TRUE(simulator);
    // Start-up has settled once the menu is up and the home screen under it lists the started
    // task: the first recorded wait is then for screens a replay also comes to rest on.
    waitFor(*simulator, R"({"activeScreen": {"identifier": "Kestrava"},
        "stack": [{"objects": {"$contains": {"name": "DataLabel", "hidden": true}}}, {}]})");
    ASSERT_NO_FATAL_FAILURE(declineClockOutAndToggleTheInternet(*simulator));
    PhonePush push;
    push.serviceOrderNo = "4710269";
    push.segmentNo = "1";
    ASSERT_TRUE(simulator->phoneAction(push).ok());
    waitFor(*simulator, R"({"alert": {"buttons": ["View", "Dismiss"]}})");
    ASSERT_TRUE(simulator->input(TapAlertButton{0}).ok());
    waitFor(*simulator, R"({"identifiers": ["Home", "AssignedOrderDetails"]})");
    // A setting of the watch is recorded too, so the replay shows the same palette.
    ASSERT_TRUE(simulator->applySettings(WatchSettings{true}).ok());
    EXPECT_EQ(simulator->settingsJson(), json::parse(R"({"increaseContrast": true})"));
    ASSERT_TRUE(simulator->input(GoBack{}).ok());
    finalScreens = waitFor(*simulator, R"({"identifiers": ["Home"], "increaseContrast": true,
        "activeScreen": {"busy": false}})");
    simulator->shutDown();
  }
  auto steps = loadScenario(recording);
  ASSERT_TRUE(steps.ok()) << steps.message();
  // Each command follows a wait for the screens it was given on; the toggles were written as the
  // states they led to.
  int commands = 0;
  for (const auto& step : steps.value()) {
    if (!std::holds_alternative<WaitStep>(step.what)) ++commands;
    if (const auto* action = std::get_if<PhoneAction>(&step.what)) {
      if (const auto* internet = std::get_if<PhoneInternet>(action)) {
        EXPECT_TRUE(internet->available.has_value());
      }
    }
  }
  EXPECT_EQ(commands, 8);
  EXPECT_EQ(std::count_if(steps->begin(), steps->end(),
                          [](const ScenarioStep& step) {
                            return std::holds_alternative<WatchSettings>(step.what);
                          }),
            1);
  ASSERT_TRUE(std::holds_alternative<WaitStep>(steps->back().what));

  auto replay = startSimulator({});
  ASSERT_TRUE(replay);
  std::ostringstream out, err;
  EXPECT_TRUE(runScenario(*replay, steps.value(), out, err)) << err.str();
  // The same screens, published in another run.
  json replayed = replay->snapshotJson();
  for (const char* key : {"sequence", "run"}) {
    replayed.erase(key);
    finalScreens.erase(key);
  }
  EXPECT_EQ(replayed, finalScreens);
  replay->shutDown();
}

// The page's recording, kept in memory beside a --record file, is that file step for step.
TEST(Simulator, RecordsThePageSessionAsTheRecordFileDoes) {
  TempFolder folder;
  const std::string recording = (folder.path() / "session.json").string();
  SimulatorOptions options;
  options.recordPath = recording;
  auto simulator = startSimulator(options);
  ASSERT_TRUE(simulator);
  waitFor(*simulator, R"({"activeScreen": {"identifier": "Kestrava", "busy": false}})");
  EXPECT_EQ(simulator->stopRecording().kind(), CommandOutcome::Kind::kRefused);
  EXPECT_EQ(simulator->recordingJson()["available"], false);
  ASSERT_TRUE(simulator->startRecording().ok());
  EXPECT_EQ(simulator->startRecording().kind(), CommandOutcome::Kind::kRefused);

  ASSERT_NO_FATAL_FAILURE(declineClockOutAndToggleTheInternet(*simulator));
  ASSERT_TRUE(simulator->input(GoBack{}).ok());
  waitFor(*simulator, R"({"identifiers": ["Home"], "activeScreen": {"busy": false}})");
  EXPECT_EQ(simulator->recordingJson()["recording"], true);
  EXPECT_EQ(simulator->recordingJson()["steps"], 10);  // each of 5 commands after a wait
  ASSERT_TRUE(simulator->stopRecording().ok());
  simulator->shutDown();

  const auto session = simulator->recordedSession();
  ASSERT_TRUE(session);
  EXPECT_TRUE(
      std::regex_match(session->fileName, std::regex(R"(kestrava-session-\d{8}T\d{6}Z\.json)")))
      << session->fileName;
  std::ifstream in(recording);
  std::stringstream file;
  file << in.rdbuf();
  EXPECT_EQ(session->text, file.str());
  auto steps = parseScenario(json::parse(session->text));
  ASSERT_TRUE(steps.ok()) << steps.message();
  EXPECT_EQ(steps->size(), 11u);  // and the wait for the last screens
  EXPECT_EQ(simulator->recordingJson()["steps"], 11);
}

// A page recording stops at its byte budget, says so, and keeps what it recorded downloadable.
TEST(Simulator, APageRecordingStopsAtItsBudgetAndKeepsWhatItRecorded) {
  TempFolder folder;
  auto simulator = startSimulator({});
  ASSERT_TRUE(simulator);
  waitFor(*simulator, R"({"activeScreen": {"identifier": "Kestrava", "busy": false}})");
  ASSERT_TRUE(simulator->startRecording().ok());
  const std::string megabyte(1 << 20, 'x');
  for (int i = 0; i < 12 && simulator->recordingJson()["recording"] == true; ++i) {
    ASSERT_TRUE(
        simulator->phoneAction(PhoneRawMessage{PlistDictionary::make({{"Filler", megabyte}})})
            .ok());
  }
  const json status = simulator->recordingJson();
  EXPECT_EQ(status["recording"], false) << status.dump();
  EXPECT_EQ(status["available"], true);
  EXPECT_NE(status.value("stopped", std::string()).find("budget of 8 MiB"), std::string::npos)
      << status.dump();
  const auto session = simulator->recordedSession();
  ASSERT_TRUE(session);
  EXPECT_LE(session->text.size(), std::size_t{9} << 20);
  auto steps = parseScenario(json::parse(session->text));
  ASSERT_TRUE(steps.ok()) << steps.message();
  EXPECT_GT(steps->size(), 2u);
  // A new recording starts afresh.
  ASSERT_TRUE(simulator->startRecording().ok());
  EXPECT_TRUE(simulator->recordingJson()["stopped"].is_null());
  simulator->shutDown();
}

// mapPins is the pin count of the map in view, or -1 when no map is in view.
int mapPins(const json& snapshot) {
  const json view = matchView(snapshot);
  const json& screen = view["activeScreen"];
  if (!screen.is_object() || screen.value("identifier", "") != "WorkSite") return -1;
  for (const auto& object : screen["objects"]) {
    if (object.value("name", "") == "mapview") return static_cast<int>(object["pins"].size());
  }
  return -1;
}

// The demo worksites are found by the loopback geocoder, each visit adds a pin, and the demo key
// shows in no inspector line and no recording, whether the lookup finds the place or fails.
TEST(Simulator, FindsDemoWorksitesAndNeverShowsTheKey) {
  TempFolder folder;
  const std::string recording = (folder.path() / "session.json").string();
  const std::string key = "demo-key-for-the-loopback-geocoder";
  SimulatorOptions options;
  options.recordPath = recording;
  auto simulator = startSimulator(options);
  ASSERT_TRUE(simulator);
  ASSERT_TRUE(simulator->geocoder());
  waitFor(*simulator, R"({"activeScreen": {"identifier": "Kestrava"}})");

  // openMapWithPin opens the demo segment's map and waits for its pin.
  const auto openMapWithPin = [&] {
    const auto since = simulator->snapshotJson().value("sequence", std::uint64_t{0});
    EXPECT_TRUE(simulator->input(OpenScreen{"WorkSite", "4710269", "1", nullptr}).ok());
    EXPECT_TRUE(
        simulator->waitForSnapshot([](const json& s) { return mapPins(s) == 1; }, 20s, since, {}))
        << dumpJson(simulator->snapshotJson(), 1);
    EXPECT_TRUE(simulator->input(GoBack{}).ok());
  };
  openMapWithPin();
  openMapWithPin();

  // An address the service does not know, then a service that is not there.
  const auto unknown = PlistDictionary::make(
      {{"ServiceOrderNo", "1"}, {"DisplayWorksiteAddress", "1 Nowhere Lane, Atlantis"}});
  ASSERT_TRUE(simulator->input(OpenScreen{"WorkSite", "", "", unknown}).ok());
  EXPECT_TRUE(waitForLog(*simulator, "no result with coordinates"));
  ASSERT_TRUE(simulator->input(GoBack{}).ok());
  const std::string standIn = geocodingBaseAddress();
  ASSERT_TRUE(setGeocodingBaseAddress("http://127.0.0.1:1/maps/api/").ok());
  ASSERT_TRUE(simulator->input(OpenScreen{"WorkSite", "4710269", "1", nullptr}).ok());
  EXPECT_TRUE(waitForLog(*simulator, "geocoding failed (transport error)"));
  ASSERT_TRUE(setGeocodingBaseAddress(standIn).ok());
  EXPECT_TRUE(
      simulator->waitForSnapshot([](const json& s) { return mapPins(s) == 0; }, 20s, 0, {}));

  const auto lines = simulator->inspector().lines();
  simulator->shutDown();
  bool sawConfig = false;
  for (const auto& line : lines) {
    const std::string text = line.dump();
    EXPECT_EQ(text.find(key), std::string::npos) << text;
    sawConfig = sawConfig || text.find("\"google_api_key\":\"•••\"") != std::string::npos;
  }
  EXPECT_TRUE(sawConfig) << "the configuration reply shows the key masked";
  std::ifstream in(recording);
  std::stringstream written;
  written << in.rdbuf();
  EXPECT_NE(written.str().find("openScreen"), std::string::npos);
  EXPECT_EQ(written.str().find(key), std::string::npos);
}

// kestrava-phone runs as a child process for the length of a test.
class PhoneProcess {
 public:
  explicit PhoneProcess(const std::string& socket) {
    const std::string program = KESTRAVA_PHONE_PROGRAM;
    std::vector<std::string> args = {program, "--socket", socket};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // No console: the operator's standard input is empty.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~PhoneProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// SeparatePhone is a kestrava-phone listening in a private folder, started as a tester would:
// the phone listens first, then the watch starts.
class SeparatePhone : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_.path() / "phone");
    fs::permissions(folder_.path() / "phone", fs::perms::owner_all, fs::perm_options::replace);
    phone_ = std::make_unique<PhoneProcess>(socket);
    ASSERT_TRUE(phone_->started());
    ASSERT_TRUE(test_support::eventually([&] { return fs::exists(socket); }, 10s, 50ms))
        << "kestrava-phone did not listen at " << socket;
  }

  TempFolder folder_;
  const std::string socket = (folder_.path() / "phone" / "phone.sock").string();
  std::unique_ptr<PhoneProcess> phone_;
};

TEST_F(SeparatePhone, TheSimulatorReachesTheMenu) {
  SimulatorOptions options;
  options.phoneSocket = socket;
  auto simulator = startSimulator(options);
  ASSERT_TRUE(simulator);
  const json menu = waitFor(*simulator, R"({"identifiers": ["Home", "Kestrava"],
      "activeScreen": {"identifier": "Kestrava"}})");
  EXPECT_FALSE(menu.is_null());
  EXPECT_EQ(simulator->phoneJson()["inProcess"], false);
  // The operator's panel belongs to kestrava-phone then.
  EXPECT_EQ(simulator->phoneAction(PhoneLogin{}).kind(), CommandOutcome::Kind::kUnavailable);
  const auto lines = simulator->inspector().lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const json& l) {
    return l.value("type", "") == "reply" && l["body"].contains("EmployeeObj");
  }));
  simulator->shutDown();
}

// The order screens over the phone link: an accept confirmed on the watch is carried out by a
// separate kestrava-phone, whose answer changes the list.
TEST_F(SeparatePhone, TheSimulatorAcceptsASegmentThroughIt) {
  auto steps = loadScenario(KESTRAVA_DOCS_SCENARIOS "/orders_accept.json");
  ASSERT_TRUE(steps.ok()) << steps.message();
  SimulatorOptions options;
  options.phoneSocket = socket;
  auto simulator = startSimulator(options);
  ASSERT_TRUE(simulator);
  std::ostringstream out, err;
  EXPECT_TRUE(runScenario(*simulator, steps.value(), out, err)) << err.str();
  const auto lines = simulator->inspector().lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const json& l) {
    return l.value("direction", "") == "watch-to-phone" && l.value("type", "") == "request" &&
           l["body"].value("SuccessMessage", "") == "AcceptSuccess";
  })) << "the confirmation itself went to the phone";
  simulator->shutDown();
}

}  // namespace
}  // namespace kestrava::sim
