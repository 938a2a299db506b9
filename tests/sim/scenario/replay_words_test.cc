// The replay list's sentences: commands named by what the waits before them showed.
#include "sim/scenario/replay_words.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kestrava::sim {
namespace {

using nlohmann::json;

// A scenario that does not parse fails the expectation and gives an empty list, so the comparison
// in the test then fails as well instead of reading an absent value.
std::vector<ScenarioStep> parsed(const char* text) {
  auto steps = parseScenario(json::parse(text));
  EXPECT_TRUE(steps.ok()) << steps.message();
  return steps.ok() ? std::move(steps).value() : std::vector<ScenarioStep>{};
}

// A recording's steps: each command after a wait for the whole watch it was given on.
TEST(ReplayWords, ARecordingReadsAsSentences) {
  // The first wait gives the button's title, so "menubutton1" reads as "Clock Out". Under the
  // alert no screen is active, and presenter 1 picks Kestrava from the stack. The phone step
  // leaves that screen in force for the tap after it.
  const auto steps = parsed(R"([
    {"wait": {"active": 1, "alert": null, "stack": [
      {"identifier": "Home", "objects": []},
      {"identifier": "Kestrava", "objects": [
        {"name": "menubutton1", "kind": "button", "title": "Clock Out", "objects": []}]}]}},
    {"input": {"type": "tapButton", "button": "menubutton1"}},
    {"wait": {"active": null, "alert": {"title": "Confirm", "buttons": ["Yes", "No"],
              "presenter": 1},
              "stack": [{"identifier": "Home"}, {"identifier": "Kestrava"}]}},
    {"input": {"type": "alertButton", "index": 1}},
    {"phone": {"action": "internet", "available": false}},
    {"input": {"type": "tapButton", "button": "nowhere"}},
    {"wait": {"identifiers": ["Home", "AssignedOrders"]}},
    {"input": {"type": "tapRow", "table": "orderTable", "row": 0}},
    {"input": {"type": "back"}},
    {"wait": {"sequence": 3}}
  ])");
  // Buttons and rows are counted from 0 in the steps: alert index 1 is "No", and row 0 is written
  // as row 1. A wait that names no screen or alert is shown as its JSON.
  const std::vector<std::string> expected = {
      "wait for screen Kestrava",
      "tap \u201cClock Out\u201d on Kestrava",
      "wait for the alert \u201cConfirm\u201d on Kestrava",
      "tap \u201cNo\u201d in the alert \u201cConfirm\u201d",
      "phone: internet off",
      "tap nowhere on Kestrava",  // a button the wait does not hold: its name
      "wait for screen AssignedOrders",
      "tap row 1 of orderTable on AssignedOrders",
      "back from AssignedOrders",
      "wait for {\"sequence\":3}",
  };
  // Compares the whole list, so each of the ten steps must give exactly one sentence, in order.
  EXPECT_EQ(stepSentences(steps), expected);
}

// The screens are picked so that a wrong fallback shows. With "active" or "presenter" at 0 the
// answer is Home, not the top of the stack, so 0 must count as an index and not as absent. With
// neither, the last screen of the stack is taken; an empty stack or a null snapshot gives an empty
// name.
TEST(ReplayWords, TheScreenShownIsTheActiveOneElseTheOneCovered) {
  const struct {
    const char* snapshot;
    const char* screen;
  } cases[] = {
      {R"({"active": 0, "stack": [{"identifier": "Home"}, {"identifier": "Kestrava"}]})", "Home"},
      {R"({"active": null, "alert": {"presenter": 0},
           "stack": [{"identifier": "Home"}, {"identifier": "Kestrava"}]})",
       "Home"},
      {R"({"active": null, "stack": [{"identifier": "Home"}, {"identifier": "Kestrava"}]})",
       "Kestrava"},
      {R"({"stack": []})", ""},
      {"null", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shownScreen(json::parse(c.snapshot)), c.screen) << c.snapshot;
  }
}

}  // namespace
}  // namespace kestrava::sim
