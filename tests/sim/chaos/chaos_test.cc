// The chaos soak: its snapshot checks, a short soak, and that a broken promise is caught with
// the seed to replay it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "sim/chaos/chaos_invariants.h"
#include "sim/chaos/chaos_run.h"

namespace kestrava::sim {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A watch showing the menu over the home screen.
json menuOverHome() {
  // The number in "active" matches a screen's place in the stack, counted from 0, and each screen
  // repeats it as its own flag. The two must agree, so a case that moves one usually has to move
  // the other, or it would break more than the rule it is about.
  return json::parse(R"({
    "sequence": 4, "active": 1, "alert": null, "textInput": null,
    "stack": [
      {"identifier": "Home", "busy": false, "active": false, "objects": []},
      {"identifier": "Kestrava", "busy": false, "active": true, "objects": []}
    ]})");
}

TEST(ChaosSnapshotCheck, RefusesWhatTheWatchCanNeverShow) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    // Passed on to checkSnapshot: a busy marker is allowed while work is out, as in the second
    // case, and refused once the watch is quiet, as in the last.
    bool settled;
    const char* expected;  // empty: the snapshot passes
  };
  // The stack has two screens, so 0 and 1 exist and the presenters 2 and 5 point to nothing. An
  // alert or text input takes the view from the screen below it: such cases set "active" to null
  // and clear the top screen's flag, except where a screen in view under an alert is the very
  // thing to refuse.
  const Case cases[] = {
      {"as shown", [](json&) {}, true, ""},
      {"busy while a request is out", [](json& s) { s["stack"][1]["busy"] = true; }, false, ""},
      {"an alert from the top screen",
       [](json& s) {
         s["active"] = nullptr;
         s["stack"][1]["active"] = false;
         s["alert"] = json{{"buttons", {"OK"}}, {"presenter", 1}};
       },
       true, ""},
      {"empty stack", [](json& s) { s["stack"] = json::array(); }, true, "stack is empty"},
      {"screen in view off the stack", [](json& s) { s["active"] = 2; }, true, "not on the stack"},
      {"screen in view under the top",
       [](json& s) {
         s["active"] = 0;
         s["stack"][0]["active"] = true;
         s["stack"][1]["active"] = false;
       },
       true, "not the top one"},
      {"no screen in view", [](json& s) { s["active"] = nullptr; }, true, "no screen is in view"},
      {"two screens say they are in view", [](json& s) { s["stack"][0]["active"] = true; }, true,
       "says it is in view"},
      {"alert over a closed screen",
       [](json& s) {
         s["active"] = nullptr;
         s["stack"][1]["active"] = false;
         s["alert"] = json{{"buttons", {"OK"}}, {"presenter", 2}};
       },
       true, "an alert is shown over screen 2"},
      {"text input over a closed screen",
       [](json& s) {
         s["active"] = nullptr;
         s["stack"][1]["active"] = false;
         s["textInput"] = json{{"suggestions", json::array()}, {"presenter", 5}};
       },
       true, "a text input is shown over screen 5"},
      {"alert and text input at once",
       [](json& s) {
         s["active"] = nullptr;
         s["stack"][1]["active"] = false;
         s["alert"] = json{{"buttons", {"OK"}}, {"presenter", 1}};
         s["textInput"] = json{{"suggestions", json::array()}, {"presenter", 1}};
       },
       true, "at once"},
      {"screen in view under an alert",
       [](json& s) {
         s["alert"] = json{{"buttons", {"OK"}}, {"presenter", 1}};
       },
       true, "under an open alert"},
      {"busy left once quiet", [](json& s) { s["stack"][0]["busy"] = true; }, true,
       "screen 0 (Home) still shows its busy marker"},
  };
  for (const auto& c : cases) {
    // A fresh snapshot for each case, since change edits it in place.
    json snapshot = menuOverHome();
    c.change(snapshot);
    const Status checked = checkSnapshot(snapshot, c.settled);
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.message();
    } else {
      EXPECT_FALSE(checked.ok()) << c.name;
      // The message must name the broken rule; a refusal for some other reason does not count.
      EXPECT_NE(checked.message().find(c.expected), std::string::npos)
          << c.name << ": " << checked.message();
    }
  }
}

// Leaves the other options at their defaults; the tests set what else they need on the result.
ChaosOptions shortRun(std::uint64_t seed, std::uint64_t steps) {
  ChaosOptions options;
  options.seed = seed;
  options.steps = steps;
  options.checkMemory = defaultChecksMemory();
  return options;
}

// The soak the test command runs: nothing may break in it.
TEST(ChaosSoak, ShortRunKeepsEveryPromise) {
  // Sanitizers slow every step several times over.
  const std::uint64_t steps = sanitizedBuild() ? 500 : 2000;
  std::ostringstream out;
  const ChaosReport report = runChaos(shortRun(20261216, steps), out);
  EXPECT_TRUE(report.passed) << out.str();
  EXPECT_EQ(report.stepsRun, steps);
  // Without this the next line would also hold for a run that sent nothing, as 0 equals 0.
  EXPECT_GT(report.requestsSent, 0u);
  EXPECT_EQ(report.requestsSent, report.requestsCompleted);
}

TEST(ChaosSoak, SameSeedReplaysTheSameSteps) {
  std::ostringstream first;
  std::ostringstream second;
  // out takes the output of both runs and is read only when one fails; the steps to compare go to
  // first and second.
  std::ostringstream out;
  ChaosOptions options = shortRun(99, 150);
  // A replay takes the same steps as long as every answer comes within the reply time-out: give
  // a loaded machine plenty.
  options.replyTimeout = 1s;
  options.bursts = false;
  // Only trace changes between the runs, so a difference in the texts comes from the steps
  // themselves and not from the settings.
  options.trace = &first;
  ASSERT_TRUE(runChaos(options, out).passed) << out.str();
  options.trace = &second;
  ASSERT_TRUE(runChaos(options, out).passed) << out.str();
  EXPECT_EQ(first.str(), second.str());
}

// A session that loses a handler or runs one twice is caught, and the report names the seed and
// the step, and how to replay the run.
TEST(ChaosSoak, ABrokenPromiseIsCaughtWithItsSeed) {
  struct Case {
    CountedSession::Fault fault;
    const char* expected;
  };
  const Case cases[] = {
      {CountedSession::Fault::kSwallowHandler, "waiting for a handler: request"},
      {CountedSession::Fault::kRunHandlerTwice, "after its handler had already run"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    ChaosOptions options = shortRun(4242, 400);
    options.fault = c.fault;
    // The fault is set for step 20, so a run may not stop before that; stopping before step 400
    // shows that it was caught, not outrun.
    options.faultStep = 20;
    options.settleTimeout = 2s;
    const ChaosReport report = runChaos(options, out);
    EXPECT_FALSE(report.passed);
    EXPECT_GE(report.stepsRun, 20u);
    EXPECT_LT(report.stepsRun, 400u);
    const std::string printed = out.str();
    // The step in the message and the one in the replay command must both be the step the run
    // stopped at. A run that ends at step 23 prints "chaos seed 4242: step 23 broke an invariant"
    // and "replay: kestrava-sim --chaos 4242 --steps 23".
    EXPECT_NE(printed.find("chaos seed 4242: step " + std::to_string(report.stepsRun) +
                           " broke an invariant"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(c.expected), std::string::npos) << printed;
    EXPECT_NE(printed.find("replay: kestrava-sim --chaos 4242 --steps " +
                           std::to_string(report.stepsRun)),
              std::string::npos)
        << printed;
  }
}

}  // namespace
}  // namespace kestrava::sim
