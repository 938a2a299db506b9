// The page's replay: steps that end when their wait does, with no thread held meanwhile.
#include "sim/web/page_replay.h"

#include <fmt/format.h>

#include <utility>

#include "core/main_queue.h"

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
  progress_.load(std::move(steps), now.is_object() ? now.value("sequence", std::uint64_t{0}) : 0);
}

void PageReplay::stop() {
  progress_.logStop();
  unload();
}

void PageReplay::unload() {
  const std::size_t stoppedAt = progress_.position() + 1;
  progress_.clear();
  progress_.ended();
  if (wait_) simulator_.cancelSnapshotWait(*std::exchange(wait_, std::nullopt));
  if (auto waiting = std::exchange(waiting_, nullptr)) {
    waiting(Status::error(
        fmt::format("the replay was stopped or replaced while step {} ran", stoppedAt)));
  }
}

json PageReplay::finish(StepOutcome outcome, std::uint64_t since) {
  progress_.ended();
  return progress_.finish(std::move(outcome), since);
}

Result<json> PageReplay::step() {
  return Status::error("in the page a step ends later: the API steps with stepThen");
}

Result<json> PageReplay::run() {
  return Status::error("in the page a run ends later: the API runs with runThen");
}

void PageReplay::stepThen(Finished finished) {
  if (Status began = progress_.begin(); !began.ok()) return finished(began);
  const ScenarioStep& step = progress_.next();
  const auto* wait = std::get_if<WaitStep>(&step.what);
  if (!wait) {
    // A command runs at once, as on the server.
    std::uint64_t since = progress_.since();
    StepOutcome outcome = runStep(simulator_, step, since);
    return finished(finish(std::move(outcome), since));
  }
  waiting_ = std::move(finished);
  wait_ = simulator_.whenSnapshot(
      [pattern = wait->pattern](const json& s) { return snapshotMatches(pattern, s); },
      wait->timeout, progress_.since(),
      [weak = std::weak_ptr(self_), what = describeStep(step),
       timeout = wait->timeout](std::optional<json> found) {
        const auto self = weak.lock();
        if (!self) return;
        PageReplay& replay = **self;
        replay.wait_.reset();
        StepOutcome outcome;
        outcome.what = what;
        std::uint64_t since = replay.progress_.since();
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
      if (!replay.progress_.canBegin()) {
        // Stopped, replaced or stepped meanwhile: the last report stands, as on the server.
        report["ran"] = ran + 1;
        return finished(std::move(report));
      }
      replay.runFrom(ran + 1, std::move(finished));
    });
  });
}

json PageReplay::stateJson() const {
  return progress_.stateJson();
}

}  // namespace kestrava::sim
