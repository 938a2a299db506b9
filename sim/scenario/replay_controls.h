// ReplayControls: what the API drives of the page's replay: load a scenario, run it a step at a
// time or to its end, stop it, and say where it stands.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/status.h"
#include "sim/scenario/scenario.h"

namespace kestrava::sim {

// ScenarioReplay is the simulator's; step and run wait for the watch's snapshots (for at most
// each wait's time-out), and load and stop wait for a step running meanwhile to end. The page's
// (PageReplay) holds no thread: its steps end later, through stepThen and runThen.
class ReplayControls {
 public:
  virtual ~ReplayControls() = default;

  // load replaces the replay with steps; waits look at the screens shown from then on.
  virtual void load(std::vector<ScenarioStep> steps) = 0;
  // step runs the next step and gives its report, passed or not; a failure says why no step can
  // run now (none loaded, every step run, stopped at a failed step, another step running).
  virtual Result<nlohmann::json> step() = 0;
  // run runs the steps left until one fails or the last has run: the last one's report, with
  // "ran".
  virtual Result<nlohmann::json> run() = 0;
  // stepThen and runThen are step and run for a caller that cannot wait: finished gets what
  // they give once the step (or the run) ends; at once here, later in a replay whose waits end
  // when snapshots arrive (the page's, which has one thread).
  using Finished = std::function<void(Result<nlohmann::json> report)>;
  virtual void stepThen(Finished finished) { finished(step()); }
  virtual void runThen(Finished finished) { finished(run()); }
  // stop unloads the replay, ending a step running meanwhile.
  virtual void stop() = 0;
  // stateJson: {"loaded", "steps", "position", "running", "failed", "last"}.
  virtual nlohmann::json stateJson() const = 0;
};

}  // namespace kestrava::sim
