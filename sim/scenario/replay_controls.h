// ReplayControls: what the API drives of the page's replay: load a scenario, run it a step at a
// time or to its end, stop it, and say where it stands.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "core/status.h"
#include "sim/scenario/scenario.h"

namespace kestrava::sim {

// ScenarioReplay is the simulator's; step and run wait for the watch's snapshots (for at most
// each wait's time-out), and load and stop wait for a step running meanwhile to end, so a caller
// on a single thread needs a form that does not hold it meanwhile.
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
  // stop unloads the replay, ending a step running meanwhile.
  virtual void stop() = 0;
  // stateJson: {"loaded", "steps", "position", "running", "failed", "last"}.
  virtual nlohmann::json stateJson() const = 0;
};

}  // namespace kestrava::sim
