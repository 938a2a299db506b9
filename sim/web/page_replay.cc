// The page's replay: steps that end when their wait does, with no thread held meanwhile.
#include "sim/web/page_replay.h"

#include <fmt/format.h>

#include <utility>

#include "core/log.h"
#include "core/main_queue.h"
#include "sim/scenario/replay_words.h"

namespace kestrava::sim {

using nlohmann::json;

PageReplay::PageReplay(PageSimulator& simulator)
    : simulator_(simulator), self_(std::make_shared<PageReplay*>(this)) {}

PageReplay::~PageReplay() {
  self_.reset();
  if (wait_) simulator_.cancelSnapshotWait(*wait_);
}

void PageReplay::load(std::vector<ScenarioStep> steps) {
  unload();
  // A wait must not pass on screens shown before the replay was loaded.
  const json now = simulator_.snapshotJson();
  steps_ = std::move(steps);
  listed_ = listedSteps(steps_);
  loaded_ = true;
  since_ = now.is_object() ? now.value("sequence", std::uint64_t{0}) : 0;
  logf("Simulator: replay loaded ({} steps)", steps_.size());
}

void PageReplay::stop() {
  if (loaded_) logf("Simulator: replay stopped at step {} of {}", position_, steps_.size());
  unload();
}

void PageReplay::unload() {
  const std::size_t stoppedAt = position_ + 1;
  steps_.clear();
  listed_ = json::array();
  loaded_ = false;
  position_ = 0;
  failed_ = false;
  last_ = nullptr;
  running_ = false;
  if (wait_) simulator_.cancelSnapshotWait(*std::exchange(wait_, std::nullopt));
  if (auto waiting = std::exchange(waiting_, nullptr)) {
    waiting(Status::error(
        fmt::format("the replay was stopped or replaced while step {} ran", stoppedAt)));
  }
}

bool PageReplay::canBegin() const {
  return loaded_ && !running_ && !failed_ && position_ < steps_.size();
}

Status PageReplay::begin() {
  if (!loaded_) return Status::error("no scenario is loaded");
  if (running_) return Status::error("a step is still running");
  if (failed_) {
    return Status::error(
        fmt::format("the replay stopped at step {}, which failed; load it again", position_ + 1));
  }
  if (position_ >= steps_.size()) return Status::error("every step has run");
  running_ = true;
  return Status::success();
}

json PageReplay::finish(StepOutcome outcome, std::uint64_t since) {
  running_ = false;
  const std::size_t index = position_;
  const ScenarioStep& step = steps_[index];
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

Result<json> PageReplay::step() {
  return Status::error("in the page a step ends later: the API steps with stepThen");
}

Result<json> PageReplay::run() {
  return Status::error("in the page a run ends later: the API runs with runThen");
}

void PageReplay::stepThen(Finished finished) {
  if (Status began = begin(); !began.ok()) return finished(began);
  const ScenarioStep& step = steps_[position_];
  const auto* wait = std::get_if<WaitStep>(&step.what);
  if (!wait) {
    // A command runs at once, as on the server.
    std::uint64_t since = since_;
    StepOutcome outcome = runStep(simulator_, step, since);
    return finished(finish(std::move(outcome), since));
  }
  waiting_ = std::move(finished);
  wait_ = simulator_.whenSnapshot(
      [pattern = wait->pattern](const json& s) { return snapshotMatches(pattern, s); },
      wait->timeout, since_,
      [weak = std::weak_ptr(self_), what = describeStep(step),
       timeout = wait->timeout](std::optional<json> found) {
        const auto self = weak.lock();
        if (!self) return;
        PageReplay& replay = **self;
        replay.wait_.reset();
        StepOutcome outcome;
        outcome.what = what;
        std::uint64_t since = replay.since_;
        if (found) {
          outcome.passed = true;
          outcome.snapshot = std::move(*found);
          if (outcome.snapshot.is_object()) since = outcome.snapshot.value("sequence", since);
        } else {
          outcome.timedOut = true;
          outcome.failure = fmt::format("timed out after {} ms", timeout.count());
          outcome.snapshot = replay.simulator_.snapshotJson();
        }
        Finished done = std::exchange(replay.waiting_, nullptr);
        json report = replay.finish(std::move(outcome), since);
        if (done) done(std::move(report));
      });
}

void PageReplay::runThen(Finished finished) {
  runFrom(0, std::move(finished));
}

// runFrom runs one step and, while they pass, the next in a task of its own, so that the page's
// events get their turns between the steps of a long run.
void PageReplay::runFrom(std::size_t ran, Finished finished) {
  stepThen([weak = std::weak_ptr(self_), ran,
            finished = std::move(finished)](Result<json> done) mutable {
    const auto self = weak.lock();
    if (!self || !done.ok()) return finished(std::move(done));
    json report = std::move(done).value();
    if (!report["passed"].get<bool>() || report["finished"].get<bool>()) {
      report["ran"] = ran + 1;
      return finished(std::move(report));
    }
    mainQueue()->post([weak, ran, finished = std::move(finished), report]() mutable {
      const auto alive = weak.lock();
      if (!alive) return;
      PageReplay& replay = **alive;
      if (!replay.canBegin()) {
        // Stopped, replaced or stepped meanwhile: the last report stands, as on the server.
        report["ran"] = ran + 1;
        return finished(std::move(report));
      }
      replay.runFrom(ran + 1, std::move(finished));
    });
  });
}

json PageReplay::stateJson() const {
  return json{{"loaded", loaded_},   {"steps", listed_},  {"position", position_},
              {"running", running_}, {"failed", failed_}, {"last", last_}};
}

}  // namespace kestrava::sim
