// PageReplay: the page's replay of a loaded scenario: the API's step and run without a thread to
// wait on; a step that waits ends when a snapshot matches or its time-out's timer fires.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/scenario/replay_controls.h"
#include "sim/scenario/replay_progress.h"
#include "sim/scenario/scenario.h"
#include "sim/web/page_simulator.h"

namespace kestrava::sim {

// The same replay as the server's ScenarioReplay (its reports, refusals and state, which both
// keep in a ReplayProgress), on the page's thread: commands run at once, a wait through
// PageSimulator::whenSnapshot. One step or run at a time; another asked meanwhile is refused.
// step and run, which would have to wait, are refused: the API calls stepThen and runThen. Page
// thread only.
//
//   PageReplay replay(simulator);
//   replay.load(steps);
//   replay.stepThen([](Result<nlohmann::json> report) { ... });  // later, for a wait
class PageReplay final : public ReplayControls {
 public:
  explicit PageReplay(PageSimulator& simulator);
  ~PageReplay() override;
  PageReplay(const PageReplay&) = delete;
  PageReplay& operator=(const PageReplay&) = delete;

  void load(std::vector<ScenarioStep> steps) override;
  Result<nlohmann::json> step() override;
  Result<nlohmann::json> run() override;
  void stepThen(Finished finished) override;
  void runThen(Finished finished) override;
  // stop unloads the replay; a step waiting meanwhile ends unreported (its caller is told it was
  // stopped).
  void stop() override;
  nlohmann::json stateJson() const override;

 private:
  // finish records how the claimed step went and gives its report.
  nlohmann::json finish(StepOutcome outcome, std::uint64_t since);
  // runFrom carries a run on, ran steps into it.
  void runFrom(std::size_t ran, Finished finished);
  void unload();

  PageSimulator& simulator_;
  ReplayProgress progress_;
  // The running step's wait and the caller it answers (ended unreported by a stop).
  std::optional<std::uint64_t> wait_;
  Finished waiting_;
  std::shared_ptr<PageReplay*> self_;
};

}  // namespace kestrava::sim
