// How a replayed scenario reads on the page: each step as a sentence in plain words, and the
// screen a step ended on.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/scenario/scenario.h"

namespace kestrava::sim {

// stepSentences says each step of steps as the page lists it, naming buttons by their titles and
// screens by their identifiers as the waits before a command showed them:
//   "wait for screen Kestrava", "tap “Clock Out” on Kestrava",
//   "wait for the alert “Confirm” on Kestrava", "tap “Yes” in the alert “Confirm”",
//   "phone: internet off", "back from Kestrava"
// A wait for something other than screens or an alert says its pattern ("wait for {...}").
std::vector<std::string> stepSentences(const std::vector<ScenarioStep>& steps);

// listedSteps is the replay's list of steps for the page, before any has run: each
// {"do": describeStep's words, "says": its sentence, "comment": its comment (when it has one)};
// a replay adds "screen": shownScreen of the watch the step ended on, once it has run.
nlohmann::json listedSteps(const std::vector<ScenarioStep>& steps);

// shownScreen is the identifier of the screen snapshot shows (docs/snapshot.md): the active one,
// else the one an alert or text input covers, else the top; "" for none.
std::string shownScreen(const nlohmann::json& snapshot);

}  // namespace kestrava::sim
