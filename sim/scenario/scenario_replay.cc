// Replaying a scenario step by step for the page.
#include "sim/scenario/scenario_replay.h"

#include <fmt/format.h>

#include <utility>

#include "core/compat/std_compat.h"

namespace kestrava::sim {

using nlohmann::json;

ScenarioReplay::ScenarioReplay(SimulatorControls& controls) : controls_(controls) {}

void ScenarioReplay::load(std::vector<ScenarioStep> steps) {
  MutexLock lock(mu_);
  unload();
  // A wait must not pass on screens shown before the replay was loaded, nor on those the step
  // just ended showed. The snapshot is only read: the controls never call back here.
  const json now = controls_.snapshotJson();
  progress_.load(std::move(steps), now.is_object() ? now.value("sequence", std::uint64_t{0}) : 0);
}

void ScenarioReplay::stop() {
  MutexLock lock(mu_);
  progress_.logStop();
  unload();
}

void ScenarioReplay::unload() {
  progress_.clear();
  ++generation_;
  // No step begins now but on a replay loaded meanwhile; whichever runs is stopped.
  while (progress_.running()) {
    stopRunning_.request_stop();
    stepEnded_.wait(mu_);
  }
}

Result<ScenarioReplay::Claimed> ScenarioReplay::begin() {
  MutexLock lock(mu_);
  if (Status began = progress_.begin(); !began.ok()) return began;
  stopRunning_ = compat::stop_source();
  return Claimed{progress_.position(), progress_.next(), progress_.since(), generation_,
                 stopRunning_.get_token()};
}

// runClaimed runs the step begin claimed, outside the lock: a wait may take its whole time-out,
// or end at a stop.
Result<json> ScenarioReplay::runClaimed(Claimed claimed) {
  std::uint64_t since = claimed.since;
  StepOutcome outcome = runStep(controls_, claimed.step, since, claimed.stop);

  MutexLock lock(mu_);
  progress_.ended();
  stepEnded_.notifyAll();
  if (claimed.generation != generation_) {
    return Status::error(
        fmt::format("the replay was stopped or replaced while step {} ran", claimed.index + 1));
  }
  return progress_.finish(std::move(outcome), since);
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
  return progress_.stateJson();
}

}  // namespace kestrava::sim
