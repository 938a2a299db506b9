// Replaying a scenario step by step for the page.
#include "sim/scenario/scenario_replay.h"

#include <fmt/format.h>

#include <utility>

#include "core/compat/std_compat.h"
#include "core/log.h"
#include "sim/scenario/replay_words.h"

namespace kestrava::sim {

using nlohmann::json;

ScenarioReplay::ScenarioReplay(SimulatorControls& controls) : controls_(controls) {}

void ScenarioReplay::load(std::vector<ScenarioStep> steps) {
  MutexLock lock(mu_);
  unload();
  // A wait must not pass on screens shown before the replay was loaded, nor on those the step
  // just ended showed. The snapshot is only read: the controls never call back here.
  const json now = controls_.snapshotJson();
  steps_ = std::move(steps);
  listed_ = listedSteps(steps_);
  loaded_ = true;
  since_ = now.is_object() ? now.value("sequence", std::uint64_t{0}) : 0;
  logf("Simulator: replay loaded ({} steps)", steps_.size());
}

void ScenarioReplay::stop() {
  MutexLock lock(mu_);
  if (loaded_) logf("Simulator: replay stopped at step {} of {}", position_, steps_.size());
  unload();
}

void ScenarioReplay::unload() {
  steps_.clear();
  listed_ = json::array();
  loaded_ = false;
  position_ = 0;
  ++generation_;
  failed_ = false;
  last_ = nullptr;
  // No step begins now but on a replay loaded meanwhile; whichever runs is stopped.
  while (running_) {
    stopRunning_.request_stop();
    stepEnded_.wait(mu_);
  }
}

Result<ScenarioReplay::Claimed> ScenarioReplay::begin() {
  MutexLock lock(mu_);
  if (!loaded_) return Status::error("no scenario is loaded");
  if (running_) return Status::error("a step is still running");
  if (failed_) {
    return Status::error(
        fmt::format("the replay stopped at step {}, which failed; load it again", position_ + 1));
  }
  if (position_ >= steps_.size()) return Status::error("every step has run");
  running_ = true;
  stopRunning_ = compat::stop_source();
  return Claimed{position_, steps_[position_], since_, generation_, stopRunning_.get_token()};
}

// runClaimed runs the step begin claimed, outside the lock: a wait may take its whole time-out,
// or end at a stop.
Result<json> ScenarioReplay::runClaimed(Claimed claimed) {
  const std::size_t index = claimed.index;
  const ScenarioStep& step = claimed.step;
  std::uint64_t since = claimed.since;
  StepOutcome outcome = runStep(controls_, step, since, claimed.stop);

  MutexLock lock(mu_);
  running_ = false;
  stepEnded_.notifyAll();
  if (claimed.generation != generation_) {
    return Status::error(
        fmt::format("the replay was stopped or replaced while step {} ran", index + 1));
  }
  json report{{"step", index + 1}, {"do", outcome.what}, {"passed", outcome.passed}};
  if (!step.comment.empty()) report["comment"] = step.comment;
  if (outcome.passed) {
    position_ = index + 1;
    since_ = since;
  } else {
    failed_ = true;
    report["error"] = outcome.failure;
    logf("Simulator: replay step {} failed: {}", index + 1, outcome.failure);
  }
  report["says"] = listed_[index]["says"];
  report["screen"] = shownScreen(outcome.snapshot);
  listed_[index]["screen"] = report["screen"];
  report["snapshot"] = std::move(outcome.snapshot);
  report["position"] = position_;
  report["finished"] = position_ >= steps_.size();
  last_ = report;
  return report;
}

Result<json> ScenarioReplay::step() {
  auto claimed = begin();
  if (!claimed.ok()) return claimed.status();
  return runClaimed(std::move(claimed).value());
}

Result<json> ScenarioReplay::run() {
  json report;
  std::size_t ran = 0;
  for (;;) {
    auto claimed = begin();
    if (!claimed.ok()) {
      if (ran == 0) return claimed.status();
      break;
    }
    auto done = runClaimed(std::move(claimed).value());
    if (!done.ok()) return done;
    report = std::move(done).value();
    ++ran;
    if (!report["passed"].get<bool>() || report["finished"].get<bool>()) break;
  }
  report["ran"] = ran;
  return report;
}

json ScenarioReplay::stateJson() const {
  MutexLock lock(mu_);
  return json{{"loaded", loaded_},   {"steps", listed_},  {"position", position_},
              {"running", running_}, {"failed", failed_}, {"last", last_}};
}

}  // namespace kestrava::sim
