// ReplayProgress: where a replay of a scenario stands (its steps, the next to run, a failure, the
// last report) and the refusals, reports and state the page is given, for both ways of running it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/status.h"
#include "sim/scenario/scenario.h"

namespace kestrava::sim {

// One replay's progress, with no thread of its own and no locking: the server's ScenarioReplay
// keeps it under its mutex, the page's PageReplay on the page's thread. Running a step is the
// owner's: begin claims the next step, the owner runs it, ended and finish record how it went.
//
//   progress.load(steps, since);
//   if (Status began = progress.begin(); !began.ok()) return began;
//   StepOutcome outcome = runStep(controls, progress.next(), since);
//   progress.ended();
//   return progress.finish(std::move(outcome), since);
class ReplayProgress final {
 public:
  // load replaces the replay with steps, none run; since is the sequence of the snapshot shown at
  // load, which the first wait looks past. A step still running stays so until ended.
  void load(std::vector<ScenarioStep> steps, std::uint64_t since);
  // clear unloads the replay, as load does but leaving none loaded.
  void clear();
  // logStop says in the log where the replay stands as it is stopped (nothing when none is loaded).
  void logStop() const;

  // begin claims the next step (next()), which is then running; the failure says why none can
  // run now: none loaded, a step running, the replay stopped at a failed step, every step run.
  Status begin();
  // canBegin says whether begin would claim a step.
  bool canBegin() const;
  // ended marks the step claimed as no longer running (before finish, or unreported).
  void ended() { running_ = false; }
  // finish records how the step claimed went (since: the sequence it ended on) and gives its
  // report: {"step", "do", "passed", "comment" (when it has one), "error" (when it failed),
  // "says", "screen", "snapshot", "position", "finished"}. A failure is logged.
  nlohmann::json finish(StepOutcome outcome, std::uint64_t since);

  // stateJson: {"loaded", "steps" (listedSteps, with "screen" once run), "position", "running",
  // "failed", "last"}.
  nlohmann::json stateJson() const;

  bool running() const { return running_; }
  // position counts the steps run and passed: the index of the next.
  std::size_t position() const { return position_; }
  std::uint64_t since() const { return since_; }
  // next is the step begin claims; only while one is left (canBegin, or after begin).
  const ScenarioStep& next() const { return steps_[position_]; }

 private:
  std::vector<ScenarioStep> steps_;
  nlohmann::json listed_ = nlohmann::json::array();  // stateJson's "steps"
  bool loaded_ = false;
  std::size_t position_ = 0;
  std::uint64_t since_ = 0;
  bool running_ = false;
  bool failed_ = false;
  nlohmann::json last_;
};

}  // namespace kestrava::sim
