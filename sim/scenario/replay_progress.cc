// A replay's progress: its refusals, step reports and state, the same for the server and the page.
#include "sim/scenario/replay_progress.h"

#include <fmt/format.h>

#include <utility>

#include "core/log.h"
#include "sim/scenario/replay_words.h"

namespace kestrava::sim {

using nlohmann::json;

void ReplayProgress::load(std::vector<ScenarioStep> steps, std::uint64_t since) {
  clear();
  steps_ = std::move(steps);
  listed_ = listedSteps(steps_);
  loaded_ = true;
  since_ = since;
  logf("Simulator: replay loaded ({} steps)", steps_.size());
}

// Leaves running_ alone: only ended() resets it, so after a load or stop in mid-step begin keeps
// refusing until the owner has called ended().
void ReplayProgress::clear() {
  steps_.clear();
  listed_ = json::array();
  loaded_ = false;
  position_ = 0;
  failed_ = false;
  last_ = nullptr;
}

void ReplayProgress::logStop() const {
  if (loaded_) logf("Simulator: replay stopped at step {} of {}", position_, steps_.size());
}

Status ReplayProgress::begin() {
  if (!loaded_) return Status::error("no scenario is loaded");
  if (running_) return Status::error("a step is still running");
  if (failed_) {
    // position_ stays on the step that failed, so adding 1 names it as the user counts: a failure
    // at index 2 reads "stopped at step 3".
    return Status::error(
        fmt::format("the replay stopped at step {}, which failed; load it again", position_ + 1));
  }
  if (position_ >= steps_.size()) return Status::error("every step has run");
  running_ = true;
  return Status::success();
}

bool ReplayProgress::canBegin() const {
  return loaded_ && !running_ && !failed_ && position_ < steps_.size();
}

json ReplayProgress::finish(StepOutcome outcome, std::uint64_t since) {
  // The step claimed is the next: no other begins while it runs, and a load or stop meanwhile
  // leaves its report to no one.
  const std::size_t index = position_;
  // Indexes steps_ and listed_ unchecked, so the steps begin claimed from must still be loaded;
  // after clear both are empty.
  const ScenarioStep& step = steps_[index];
  json report{{"step", index + 1}, {"do", outcome.what}, {"passed", outcome.passed}};
  if (!step.comment.empty()) report["comment"] = step.comment;
  if (outcome.passed) {
    // Only a pass moves the position and since_. After a failure both keep their values from
    // before the step, and failed_ blocks begin until clear or load.
    position_ = index + 1;
    since_ = since;
  } else {
    failed_ = true;
    report["error"] = outcome.failure;
    logf("Simulator: replay step {} failed: {}", index + 1, outcome.failure);
  }
  report["says"] = listed_[index]["says"];
  // The screen has to be read before the snapshot is moved into the report below. It is also
  // written to the step's entry in listed_, so stateJson shows it from then on.
  report["screen"] = shownScreen(outcome.snapshot);
  listed_[index]["screen"] = report["screen"];
  report["snapshot"] = std::move(outcome.snapshot);
  report["position"] = position_;
  // Uses the position already advanced: passing the last of 3 steps sets it to 3 and gives true,
  // while failing that step leaves 2 and gives false.
  report["finished"] = position_ >= steps_.size();
  last_ = report;
  return report;
}

json ReplayProgress::stateJson() const {
  return json{{"loaded", loaded_},   {"steps", listed_},  {"position", position_},
              {"running", running_}, {"failed", failed_}, {"last", last_}};
}

}  // namespace kestrava::sim
