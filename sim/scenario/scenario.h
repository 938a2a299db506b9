// Scenarios: scripts of inputs, phone actions and waits on the watch's snapshot, which the
// simulator runs without a browser (--script) and writes from what happened (--record).
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/compat/std_compat.h"
#include "core/mutex.h"
#include "core/status.h"
#include "core/thread_annotations.h"
#include "sim/scenario/sim_commands.h"
#include "sim/scenario/sim_controls.h"

namespace kestrava::sim {

// A wait: until the snapshot matches pattern (see snapshotMatches), at most timeout.
struct WaitStep {
  nlohmann::json pattern;
  std::chrono::milliseconds timeout{10000};
};

// A command a scenario carries out and a recording writes down.
using ScenarioCommand = std::variant<WatchInput, PhoneAction, WatchSettings>;

// One step of a scenario file, a JSON object with one of "input", "phone", "settings" or "wait":
//   {"input": {"type": "tapButton", "button": "Button1"}}
//   {"phone": {"action": "push", "kind": "allocation", "serviceOrderNo": "…", "segmentNo": "…"}}
//   {"settings": {"increaseContrast": true}}
//   {"wait": {"activeScreen": {"identifier": "Kestrava"}}, "timeoutMs": 5000}
// and an optional "comment".
struct ScenarioStep {
  std::variant<WatchInput, PhoneAction, WatchSettings, WaitStep> what;
  std::string comment;
};

// parseScenario reads a scenario: a JSON array of steps. Every step is checked before any runs;
// the first one refused is named ("step 3: ..."), and loadScenario names the file before it.
Result<std::vector<ScenarioStep>> parseScenario(const nlohmann::json& document);
Result<std::vector<ScenarioStep>> loadScenario(const std::string& path);

nlohmann::json toJson(const ScenarioStep& step);

// matchView is what a wait pattern is matched against: the snapshot without its "sequence", with
// "activeScreen" (the screen in view, or null) and "identifiers" (the stack's layout identifiers
// from the root up) added.
nlohmann::json matchView(const nlohmann::json& snapshot);

// snapshotMatches tests pattern against matchView(snapshot):
// - an object matches an object that has each of its keys with a matching value (other keys are
//   free);
// - an array matches an array of the same length whose items match in order;
// - {"$contains": p} matches an array with some item matching p, or a string holding the string
//   p;
// - anything else matches an equal value (numbers by value: 1 matches 1.0).
bool snapshotMatches(const nlohmann::json& pattern, const nlohmann::json& snapshot);
bool matches(const nlohmann::json& pattern, const nlohmann::json& value);

// StepOutcome is how one step went: what it did ("tap button Button1", "wait for {...}"), whether
// it passed, why not (a refusal or a wait that timed out) and the watch after it (on a failure,
// the watch as it is then).
struct StepOutcome {
  bool passed = false;
  bool timedOut = false;  // a wait that ended without a match
  std::string what;
  std::string failure;  // "refused: ..." or "timed out after N ms" or "stopped while waiting"
  nlohmann::json snapshot;
};

// runStep carries out one step. since is the sequence number of the snapshot the previous step
// ended on (a wait may match any screen shown after it); it moves on to the snapshot this step
// ends on. A stop asked for through stop ends a wait at once, failed; a command is carried out.
StepOutcome runStep(SimulatorControls& controls, const ScenarioStep& step, std::uint64_t& since,
                    compat::stop_token stop = {});

// describeStep says what a step does, as runStep's "what".
std::string describeStep(const ScenarioStep& step);

// runScenario carries out the steps in order, writing after each one a line
//   {"step": 3, "do": "tap button Button1", "snapshot": {...}}
// to out. It stops at the first step refused or wait timed out, saying why on err (with the last
// snapshot), and returns false then.
bool runScenario(SimulatorControls& controls, const std::vector<ScenarioStep>& steps,
                 std::ostream& out, std::ostream& err);

// ScenarioRecorder writes what happens into a scenario as it happens: before each command, a wait
// for the screens it was given on (the whole snapshot but its sequence), then the command, one
// step a line. With a path, the file is rewritten after each step, so that it is whole whenever
// the simulator stops; without one, the recording stays in memory (text() gives the same file).
// The steps are kept as compact text with the geocoding key masked. Safe from any thread.
class ScenarioRecorder {
 public:
  // An empty path records into memory only. maxBytes, when not 0, bounds the steps' text: a step
  // that would pass it is not recorded, and the recorder is full from then on.
  explicit ScenarioRecorder(std::string path = {}, std::size_t maxBytes = 0);

  // checkWritable tells, before a session starts, whether a recording can be written to path
  // (its folder exists and takes the file); the failure says why.
  static Status checkWritable(const std::string& path);

  // record adds a wait for before (a snapshot) and then the command; false when the file could
  // not be written (logged).
  bool record(const nlohmann::json& before, ScenarioCommand command) EXCLUDES(mu_);
  // finish adds a wait for the final screens and writes the file.
  bool finish(const nlohmann::json& last) EXCLUDES(mu_);

  const std::string& path() const { return path_; }
  // text is the scenario file as recorded so far; stepCount the steps in it.
  std::string text() const EXCLUDES(mu_);
  std::size_t stepCount() const EXCLUDES(mu_);
  // written is true while every write so far has succeeded and at least one was made.
  bool written() const EXCLUDES(mu_);
  // full is true once a step did not fit within maxBytes.
  bool full() const EXCLUDES(mu_);

 private:
  void addStep(const ScenarioStep& step) REQUIRES(mu_);
  void addWait(const nlohmann::json& snapshot) REQUIRES(mu_);
  bool write() REQUIRES(mu_);
  std::string textLocked() const REQUIRES(mu_);

  const std::string path_;
  const std::size_t maxBytes_;
  mutable Mutex mu_;
  std::vector<std::string> steps_ GUARDED_BY(mu_);  // each step's JSON text
  std::size_t bytes_ GUARDED_BY(mu_) = 0;
  bool full_ GUARDED_BY(mu_) = false;
  std::optional<std::string> lastWait_ GUARDED_BY(mu_);
  bool wroteOnce_ GUARDED_BY(mu_) = false;
  bool failed_ GUARDED_BY(mu_) = false;
};

}  // namespace kestrava::sim
