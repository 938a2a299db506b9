// ScenarioReplay: a scenario loaded from the page and run step by step (or to its end) through
// the simulator's controls, with its position and last outcome for the page's step list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/compat/std_compat.h"
#include "core/mutex.h"
#include "core/thread_annotations.h"
#include "sim/scenario/replay_controls.h"
#include "sim/scenario/replay_progress.h"
#include "sim/scenario/scenario.h"
#include "sim/scenario/sim_controls.h"

namespace kestrava::sim {

// One replay at a time, run by one request at a time: a step or a run holds a single HTTP worker
// for at most its waits' time-outs, and any other step or run asked meanwhile is refused (409)
// rather than queued. Safe from any thread but the watch's main thread.
class ScenarioReplay final : public ReplayControls {
 public:
  explicit ScenarioReplay(SimulatorControls& controls);

  // load replaces the replay with steps, once a step running meanwhile has ended unreported (as
  // with stop); waits look at the screens shown from then on.
  void load(std::vector<ScenarioStep> steps) override EXCLUDES(mu_);

  // step runs the next step: done with the step's report (below), which says whether it passed;
  // refused when none is loaded, every step has run, the replay stopped at a failed step, or a
  // step is running.
  //   {"step": 3, "do": "tap button menubutton1", "passed": true, "snapshot": {...},
  //    "position": 3, "finished": false}                  ("error": "..." when it failed)
  Result<nlohmann::json> step() override EXCLUDES(mu_);
  // run runs the steps left until one fails or the last has run; the report of the last step run
  // with "ran": the count run.
  Result<nlohmann::json> run() override EXCLUDES(mu_);
  // stop unloads the replay. A step running meanwhile ends unreported, a wait at once and a
  // command once carried out, before stop returns: the next replay starts with none running.
  void stop() override EXCLUDES(mu_);

  // stateJson: {"loaded": bool, "steps": [{"do": "...", "says": "...", "comment": "...",
  // "screen": "..."}], "position": N (steps run), "running": bool, "failed": bool, "last": the last
  // step's report or null}; listedSteps (replay_words.h) says what a step holds. A report carries
  // its step's "says" and "screen" too.
  nlohmann::json stateJson() const override EXCLUDES(mu_);

 private:
  // Claimed is the step begin claimed, copied out with what it runs against.
  struct Claimed {
    std::size_t index = 0;
    ScenarioStep step;
    std::uint64_t since = 0;
    std::uint64_t generation = 0;
    compat::stop_token stop;
  };
  // begin claims the next step for a run; the failure says why none can run now.
  Result<Claimed> begin() EXCLUDES(mu_);
  Result<nlohmann::json> runClaimed(Claimed claimed) EXCLUDES(mu_);
  // unload empties the replay, stops the step running, if any, and waits for its end.
  void unload() REQUIRES(mu_);

  SimulatorControls& controls_;
  mutable Mutex mu_;
  ReplayProgress progress_ GUARDED_BY(mu_);
  std::uint64_t generation_ GUARDED_BY(mu_) = 0;     // moves on at each load and stop
  compat::stop_source stopRunning_ GUARDED_BY(mu_);  // the running step's
  CondVar stepEnded_;                                // notified as the running step ends
};

}  // namespace kestrava::sim
